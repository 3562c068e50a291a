#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the resources need,
# then the npm packages of the test peers (tests/aws/package.json) into
# build/node-peers (ORV_NODE_PEERS): the build and the tests fetch nothing.
# Quiet and quick when everything is already present.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config git
  # the allocator the compilers run on (CMakeLists.txt: ORV_COMPILE_JEMALLOC)
  libjemalloc2
  # sanitizer trees and fuzz targets: clang 14 with libFuzzer and the
  # sanitizers, lld to link them
  clang-14 libclang-rt-14-dev lld-14
  # libraries
  zlib1g-dev liblz4-dev libxxhash-dev libpugixml-dev libjsoncpp-dev
  libboost-dev libboost-filesystem-dev libboost-system-dev libboost-regex-dev
  libboost-locale-dev libboost-thread-dev libboost-graph-dev
  libglm-dev libleveldb-dev libtiff-dev libpng-dev libjpeg-dev
  # point-set registration's SVD (header-only)
  libeigen3-dev
  # the companion application's saved views (SQLite, read once)
  libsqlite3-dev
  # picture resizing (stb_image_resize)
  libstb-dev
  # the orvane command's argument parser (header-only)
  libcli11-dev
  libglfw3-dev libepoxy-dev libx11-dev
  # file dialogs: the desktop portal over sd-bus; splash: XRandR, giflib
  libsystemd-dev libxrandr-dev libgif-dev
  # text: FreeType, utf8-cpp, the DejaVu fonts (extra: the oblique faces)
  libfreetype-dev libutfcpp-dev fonts-dejavu-core fonts-dejavu-extra
  # OBJ models for the build's model converter
  libtinyobjloader-dev
  # mesh import: FBX (assimp; assimp-utils checks the files), binary glTF,
  # STEP (OpenCASCADE)
  libassimp-dev assimp-utils libtinygltf-dev
  libocct-foundation-dev libocct-modeling-data-dev libocct-modeling-algorithms-dev libocct-data-exchange-dev
  # profiler window: Dear ImGui with its OpenGL 3 back end
  libimgui-dev
  # DICOM reader: DCMTK's JPEG decoders, OpenJPEG; their tools make test fixtures
  libdcmtk-dev libopenjp2-7-dev dcmtk libopenjp2-tools
  libnifti2-dev
  # Zarr chunk codecs: c-blosc and zstd (zlib above)
  libblosc-dev libzstd-dev
  # Imaris and TCF files: HDF5's C library; h5dump shows the fixtures' layout
  libhdf5-dev hdf5-tools
  # HTTP client: libcurl (OpenSSL), the system trust store, curl for the benchmark
  libcurl4-openssl-dev ca-certificates curl
  # the keys of a session's access code: libsodium's Argon2id
  libsodium-dev
  # the command socket: NNG, and nngcat as the tests' independent peer
  libnng-dev nng-utils
  # the embedded interpreter and the host bindings: Debian's Python 3.11 with
  # numpy's C API, SWIG 4.1, Mono's C# compiler and runtime
  libpython3-dev python3-numpy swig mono-mcs mono-runtime
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri mesa-utils xdotool x11-utils imagemagick
  # the stacks of a test's process that hangs
  gdb
  python3 python3-numpy python3-tifffile python3-pydicom python3-nibabel
  python3-h5py python3-zarr python3-numcodecs python3-crcmod python3-lz4 python3-pil python3-xxhash
  python3-plyvel python3-cryptography python3-mrcfile python3-fonttools
  # skeletons: NEURON reads the SWC files the engine writes
  neuron python3-neuron
  # remote Zarr and cutout servers: S3 signatures checked by botocore, blosc cutouts
  python3-botocore python3-blosc
  # the back end and account service of the login tests
  python3-flask
  # cloud storage, compute and commands: boto3 makes the same calls for comparison
  python3-boto3
  python3-scipy python3-vtk9
  # marching-cubes oracles: scikit-image's surfaces, networkx's components;
  # networkx's A* for assisted tracing
  python3-skimage python3-networkx
  # molecule oracles: structures, residue templates, the PDBx dictionary
  python3-gemmi python3-rdkit libcifpp-data
  # a fake file chooser portal on a private bus, checked against the
  # published interface
  dbus dbus-daemon python3-dbus python3-gi xdg-desktop-portal-dev
  # message boxes on the desktop, and the real one under Xvfb
  zenity
  unzip zip libxml2-utils
  # tiffdump: the TIFF writer's tags checked by libtiff's own tool
  libtiff-tools
  # zstd frames without a content size for the Zarr codec fixtures
  zstd
  # the render programs checked by the reference GLSL compiler
  glslang-tools
  # counts the GL calls of the GUI's frame loop
  apitrace
  valgrind openssl
  # image series registration runs Debian's elastix command
  elastix
  # the delta benchmark's baseline encoder
  xdelta3
  # audio: FFmpeg's libraries (MP3 and WAV files), OpenAL Soft (devices and
  # sources); ffmpeg, sox and espeak-ng make and check the test sounds
  libavformat-dev libavcodec-dev libavfilter-dev libswresample-dev libavutil-dev ffmpeg
  libopenal-dev sox libsox-fmt-mp3 espeak-ng
  # speech to text: PocketSphinx, its US English model, and its command
  # line decoder (the speech benchmark's baseline)
  libpocketsphinx-dev pocketsphinx-en-us pocketsphinx
  # the capture's MP4 videos (scaler too); djpeg checks its JPEG pictures
  libswscale-dev libjpeg-turbo-progs
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js with npm runs the storage peer; Debian's only where the machine
# has none of its own.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The test peers exactly as the lock file pins them, again only when it
# changed.
peers="${ORV_NODE_PEERS:-$top/build/node-peers}"
lock="$top/tests/aws/package-lock.json"
if ! cmp -s "$lock" "$peers/package-lock.json" || [ ! -f "$peers/node_modules/.package-lock.json" ]; then
  echo "Installing the npm test peers into $peers"
  mkdir -p "$peers"
  cp "$top/tests/aws/package.json" "$lock" "$peers/"
  (cd "$peers" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
