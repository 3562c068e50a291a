"""Imaris files for the in-place back end (after imswriter.py).
Usage: makeprojectims.py FOLDER KIND
  big:   big.ims, 512 x 512 x 256 one-byte voxels in two levels (a tree of
         height 1), with spots and filaments; level0.raw and level1.raw hold
         numpy's levels (z, y, x).
  small: small.ims, 40 x 36 x 24, two 16-bit channels, two levels, two time
         points; small_t<T>_c<C>.raw hold level 0."""

folder, kind = sys.argv[1], sys.argv[2]
rng = np.random.default_rng(5131)
if kind == "big":
    level0 = rng.integers(0, 256, (256, 512, 512), dtype=np.uint8)
    level1 = level0[::2, ::2, ::2].copy()
    spots = [[[1.0, 2.0, 3.0, 1.0], [10.0, 20.0, 30.0, 1.0], [-1.0, 5.0, 7.5, 2.0]],
             [[100.0, 50.0, 25.0, 1.0], [3.0, 2.0, 1.0, 4.0]]]
    filaments = [([[0, 0, 0, 1, 0], [1, 1, 1, 1, 0], [2, 2, 2, 1, 0]], [[0, 1], [1, 2]]),
                 ([[5, 5, 5, 2, 0], [6, 6, 6, 2, 0]], [[0, 1]])]
    write_ims(os.path.join(folder, "big.ims"), [[[level0, level1]]], (512, 512, 256), ext_min=(-2, 0, 0),
              ext_max=(254, 128, 256), spots=spots, filaments=filaments)
    level0.tofile(os.path.join(folder, "level0.raw"))
    level1.tofile(os.path.join(folder, "level1.raw"))
else:
    size = (40, 36, 24)
    data = [[pyramid(rng, size, 2, "uint16") for c in range(2)] for t in range(2)]
    write_ims(os.path.join(folder, "small.ims"), data, size, ext_max=(20, 18, 48), unit="um")
    for t in range(2):
        for c in range(2):
            data[t][c][0].tofile(os.path.join(folder, "small_t%d_c%d.raw" % (t, c)))
