#!/usr/bin/python3
"""Independent expectations for the molecule tests: gemmi reads and writes
structures, rdkit gives residue templates, struct decodes and encodes the
stored records. Each command prints canonical text lines that the test builds
from the engine's molecule the same way:
  atom   chain|residue|sequence|name|serial|x|y|z   (floats as f32 bytes, hex)
  bond   chain:serial-serial"""

import json
import os
import random
import struct
import sys


def fhex(value):
    return struct.pack("<f", value).hex()


def atom_line(chain, resname, seq, name, serial, pos):
    return "atom %s|%s|%d|%s|%d|%s|%s|%s" % (chain, resname, seq, name, serial, fhex(pos[0]), fhex(pos[1]),
                                              fhex(pos[2]))


# ---------------------------------------------------------------- records
ATOM = struct.Struct("<I4s3sqqfff2sI2sIIIf")


def decode_record(path):
    data = open(path, "rb").read()
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from("<" + fmt, data, at)
        at += struct.calcsize("<" + fmt)
        return values

    def atom():
        nonlocal at
        v = ATOM.unpack_from(data, at)
        at += ATOM.size
        assert v[0] == 1 and v[9] == 1
        return "%s|%s|%d|%d|%s|%s|%s|%s|%s|%d,%d,%d|%s" % (
            v[1].hex(), v[2].hex(), v[3], v[4], fhex(v[5]), fhex(v[6]), fhex(v[7]), v[8].hex(), v[10].hex(),
            v[11], v[12], v[13], fhex(v[14]))

    out = []
    (version,) = take("I")
    (n,) = take("i")
    name = data[at:at + n]
    at += n
    out.append("molecule %d %s" % (version, name.hex()))
    (chains,) = take("i")
    for _ in range(chains):
        version, cid = take("I2s")
        out.append("chain %d %s" % (version, cid.hex()))
        (count,) = take("i")
        for _ in range(count):
            out.append("  atom " + atom())
        (residues,) = take("i")
        for _ in range(residues):
            version, rname, seq = take("I3sq")
            out.append("  residue %d %s %d" % (version, rname.hex(), seq))
            (bonds,) = take("i")
            for _ in range(bonds):
                (bv,) = take("I")
                out.append("    bond %d %s / %s" % (bv, atom(), atom()))
            (count,) = take("i")
            for _ in range(count):
                out.append("    atom " + atom())
    (bonds,) = take("i")
    for _ in range(bonds):
        (bv,) = take("I")
        out.append("connection %d %s / %s" % (bv, atom(), atom()))
    assert at == len(data), (at, len(data))
    out.append("size %d" % len(data))
    print("\n".join(out))


def encode_record(path):
    """A molecule written by hand: one chain, one residue with a bond, one
    connection."""
    def atom(name, serial, pos, element):
        sym, r, g, b, radius = element
        return ATOM.pack(1, name, b"GLY", serial, 7, *pos, b"B ", 1, sym, r, g, b, radius)

    a = atom(b" CA ", 11, (1.5, -2.25, 3.0), (b"C ", 35, 35, 35, 0.85))
    c = atom(b" N  ", 12, (0.0, 1e-3, -7.5), (b"N ", 135, 200, 255, 0.775))
    out = struct.pack("<Ii", 1, 3) + b"mol" + struct.pack("<i", 1)
    out += struct.pack("<I2si", 1, b"B ", 2) + a + c
    out += struct.pack("<i", 1) + struct.pack("<I3sq", 1, b"GLY", 7)
    out += struct.pack("<i", 1) + struct.pack("<I", 1) + a + c
    out += struct.pack("<i", 2) + a + c
    out += struct.pack("<i", 1) + struct.pack("<I", 1) + c + a
    open(path, "wb").write(out)


def styles():
    """The style of every symbol by the slot formula, for symbols of
    printable characters, blanks and codes above 127."""
    table = {
        "C ": (35, 35, 35, 0.85), "CA": (61, 255, 0, 0.9), "CO": (240, 144, 160, 0.9), "CU": (200, 128, 51, 0.9),
        "FE": (224, 102, 51, 0.9), "H ": (255, 255, 255, 0.6), "K ": (143, 64, 212, 0.9), "MG": (138, 255, 0, 0.9),
        "MN": (156, 122, 199, 0.9), "N ": (135, 200, 255, 0.775), "NA": (171, 92, 242, 0.9),
        "O ": (255, 13, 13, 0.76), "P ": (254, 128, 0, 0.9), "S ": (255, 255, 48, 0.9), "V ": (166, 166, 171, 0.9),
        "ZN": (125, 128, 176, 0.9)}
    slots = {}
    for sym, style in table.items():
        code = sym.encode()
        slots[(code[1] % 27) * 27 + code[0] % 27] = (code, style)
    codes = list(range(32, 127)) + [0, 128, 200, 255]
    for a in codes:
        for b in codes:
            slot = (b % 27) * 27 + a % 27
            code, style = slots.get(slot, (b"  ", (0, 204, 0, 0.9)))
            print("%02x%02x %s %d %d %d %s" % (a, b, code.hex(), style[0], style[1], style[2], fhex(style[3])))


# ---------------------------------------------------------------- PDB
def build_structure():
    import gemmi
    st = gemmi.Structure()
    st.cell = gemmi.UnitCell(40, 40, 40, 90, 90, 90)
    serial = 0
    rng = random.Random(7)
    for model_number in (1, 2):
        model = gemmi.Model(str(model_number))
        for chain_name, residues in (("A", ["MET", "GLY", "SER", "HOH"]), ("B", ["TRP", "ALA", "ZN"])):
            chain = gemmi.Chain(chain_name)
            for index, resname in enumerate(residues):
                res = gemmi.Residue()
                res.name = resname
                res.seqid = gemmi.SeqId(index * 3 - 1, " ")
                res.het_flag = "H" if resname in ("HOH", "ZN") else "A"
                names = {"HOH": [("O", "O")], "ZN": [("ZN", "Zn")], "MET": [("N", "N"), ("CA", "C"), ("SD", "S"), ("CE", "C")],
                         "GLY": [("N", "N"), ("CA", "C"), ("C", "C"), ("O", "O")],
                         "SER": [("N", "N"), ("CA", "C"), ("OG", "O")],
                         "TRP": [("N", "N"), ("CA", "C"), ("CD1", "C"), ("NE1", "N")],
                         "ALA": [("N", "N"), ("CA", "C"), ("CB", "C")]}[resname]
                for name, element in names:
                    atom = gemmi.Atom()
                    atom.name = name
                    atom.element = gemmi.Element(element)
                    atom.pos = gemmi.Position(rng.uniform(-99, 99), rng.uniform(-99, 99), rng.uniform(-9, 9))
                    atom.occ = 1.0
                    res.add_atom(atom)
                chain.add_residue(res)
            model.add_chain(chain)
        st.add_model(model)
    st.setup_entities()
    st.assign_serial_numbers()
    return st


def pdb_make(folder):
    st = build_structure()
    plain = os.path.join(folder, "plain.pdb")
    st.write_pdb(plain)
    lines = open(plain).read().split("\n")
    # CONECT records: a bonded pair, a pair listed again reversed, an unknown
    # serial, and a record of five partners.
    lines = [l for l in lines if l and l != "END"]
    lines += ["CONECT    1    2    3", "CONECT    2    1", "CONECT    3 9999    4", "CONECT    5    6    7    8    9   10",
              "END"]
    text = "\n".join(lines) + "\n"
    open(plain, "w").write(text)
    # Element columns cut off, carriage returns only.
    open(os.path.join(folder, "noelement.pdb"), "w").write(
        "\n".join(l[:76].rstrip() if l.startswith(("ATOM", "HETATM")) else l for l in text.split("\n")))
    open(os.path.join(folder, "cr.pdb"), "w", newline="").write(text.replace("\n", "\r"))


def structure_lines(path, chain_of):
    import gemmi
    st = gemmi.read_structure(path)
    chains = {}
    order = []
    serials = {}
    for model in st:
        for chain in model:
            for res in chain:
                for atom in res:
                    key = chain_of(chain, res)
                    if key not in chains:
                        chains[key] = []
                        order.append(key)
                    chains[key].append(atom_line(key, res.name, res.seqid.num, atom.name, atom.serial,
                                                 (atom.pos.x, atom.pos.y, atom.pos.z)))
                    serials.setdefault(atom.serial, atom)
    out = []
    for key in order:
        out += chains[key]
    return out, serials


def conect_pairs(path, serials):
    """The file's CONECT pairs between known serials, each pair once."""
    text = open(path, newline="").read()
    pairs = []
    for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        if not line.startswith("CONECT"):
            continue
        first = int(line[6:11])
        if first not in serials:
            continue
        for start in (11, 16, 21, 26):
            field = line[start:start + 5]
            if len(field) < 5 or not field.strip():
                continue
            other = int(field)
            if other in serials and (first, other) not in pairs and (other, first) not in pairs:
                pairs.append((first, other))
    return pairs


def pdb_expect(path):
    out, serials = structure_lines(path, lambda chain, res: chain.name)
    out += ["bond %d-%d" % pair for pair in conect_pairs(path, serials)]
    print("\n".join(out))


def pdb_list(name, path):
    """The line `orvane molecules list` gives for a PDB file: its chains by
    name over all models, the residues and atoms of every model, and as bonds
    the CONECT pairs plus, in each residue, the bonds of rdkit's template of
    its amino acid between atoms it has (water and zinc have none)."""
    import gemmi
    templates = rdkit_templates()
    st = gemmi.read_structure(path)
    chains, residues, atoms, bonds = set(), 0, 0, 0
    serials = {}
    for model in st:
        for chain in model:
            chains.add(chain.name)
            for res in chain:
                residues += 1
                atoms += len(res)
                names = {atom.name for atom in res}
                for atom in res:
                    serials.setdefault(atom.serial, atom)
                if res.name not in templates:
                    assert res.name in ("HOH", "ZN"), res.name
                    continue
                bonds += sum(1 for pair in templates[res.name] if set(pair) <= names)
    bonds += len(conect_pairs(path, serials))

    def counted(n, word):
        return "%d %s%s" % (n, word, "" if n == 1 else "s")
    print("%s: %s, %s, %s, %s" % (name, counted(len(chains), "chain"), counted(residues, "residue"),
                                 counted(atoms, "atom"), counted(bonds, "bond")))


# ---------------------------------------------------------------- mmCIF
def cif_make(folder):
    st = build_structure()
    doc = st.make_mmcif_document()
    # gemmi leaves out auth_comp_id when it equals label_comp_id; the reader
    # wants it: the table is made again with it as the last column.
    block = doc[0]
    loop = block.find_loop("_atom_site.id").get_loop()
    tags = [t[len("_atom_site."):] for t in loop.tags]
    width = loop.width()
    values = list(loop.values)
    comp = tags.index("label_comp_id")
    rows = [values[i:i + width] for i in range(0, len(values), width)]
    new = block.init_loop("_atom_site.", tags + ["auth_comp_id"])
    for row in rows:
        new.add_row(row + [row[comp]])
    doc.write_file(os.path.join(folder, "gemmi.cif"))
    # A fixed-width atom_site in the PDBx layout, and the same rows without
    # the declaration (read by tokens).
    rows = []
    for model in st:
        for chain in model:
            for res in chain:
                for atom in res:
                    rows.append(("HETATM" if res.het_flag == "H" else "ATOM", atom.serial, atom.element.name.upper(),
                                 atom.name, res.name, res.seqid.num, res.subchain or chain.name,
                                 atom.pos.x, atom.pos.y, atom.pos.z, model.name))
    head = ["data_TEST", "#"]
    table = ["loop_", "_atom_site.group_PDB", "_atom_site.id", "_atom_site.type_symbol", "_atom_site.label_atom_id",
             "_atom_site.label_comp_id", "_atom_site.label_asym_id", "_atom_site.Cartn_x", "_atom_site.Cartn_y",
             "_atom_site.Cartn_z", "_atom_site.auth_seq_id", "_atom_site.auth_comp_id",
             "_atom_site.pdbx_PDB_model_num"]
    for r in rows:
        name = '"%s"' % r[3] if len(r[3]) < 3 else r[3]
        table.append("%-6s %-5d %-2s %-5s %-3s %-6s %-9.3f %-9.3f %-9.3f %-4d %-3s %s " % (
            r[0], r[1], r[2], name, r[4], r[6], r[7], r[8], r[9], r[5], r[4], r[10]))
    table.append("#")
    # What the fixed-width text holds: coordinates to three decimals.
    with open(os.path.join(folder, "pdbx.expected"), "w") as expected:
        seen = {}
        for r in rows:
            seen.setdefault(r[6][:2], []).append(atom_line(r[6][:2], r[4], r[5], r[3], r[1],
                                                           [float("%.3f" % v) for v in r[7:10]]))
        for lines in seen.values():
            expected.write("\n".join(lines) + "\n")
    conform = ["_audit_conform.dict_name mmcif_pdbx.dic", "_audit_conform.dict_version 5.3", "#"]
    open(os.path.join(folder, "pdbx.cif"), "w").write("\n".join(head + conform + table) + "\n")
    open(os.path.join(folder, "tokens.cif"), "w").write("\n".join(head + table) + "\n")


def cif_expect(path):
    out, _ = structure_lines(path, lambda chain, res: res.subchain[:2])
    print("\n".join(out))


# ---------------------------------------------------------------- dictionary
def het_make(path):
    import gemmi
    doc = gemmi.cif.Document()
    for comp, atoms, bonds in (("GLY", ["N", "CA", "C", "O", "OXT"], [("N", "CA"), ("CA", "C"), ("C", "O"), ("C", "OXT")]),
                               ("DA", ["P", "O5'", "C5'"], [("P", "O5'"), ("O5'", "C5'")]),
                               ("HOH", ["O"], []),
                               ("ABCD", ["X"], [])):
        block = doc.add_new_block(comp)
        block.set_pair("_chem_comp.id", gemmi.cif.quote(comp))
        loop = block.init_loop("_chem_comp_atom.", ["comp_id", "atom_id", "type_symbol"])
        for atom in atoms:
            loop.add_row([gemmi.cif.quote(comp), gemmi.cif.quote(atom), atom[0]])
        if bonds:
            loop = block.init_loop("_chem_comp_bond.", ["comp_id", "atom_id_1", "atom_id_2", "value_order"])
            for a, b in bonds:
                loop.add_row([gemmi.cif.quote(comp), gemmi.cif.quote(a), gemmi.cif.quote(b), "SING"])
    doc.write_file(path)


def het_decode(folder):
    header = open(os.path.join(folder, "het_dictionary_header"), "rb").read()
    data = open(os.path.join(folder, "het_dictionary"), "rb").read()
    assert len(header) % 12 == 0
    names = []
    used = 0
    for i in range(0, len(header), 12):
        name, _, offset, count = struct.unpack_from("<3sBII", header, i)
        names.append(name)
        at = offset
        atoms = []
        for _ in range(count):
            atom, n = struct.unpack_from("<4sB", data, at)
            partners = [data[at + 5 + 4 * k:at + 9 + 4 * k].decode() for k in range(n)]
            at += 5 + 4 * n
            atoms.append("%s>%s" % (atom.decode(), ",".join(partners)))
        used += at - offset
        print("%s %s" % (name.decode(), " ".join(atoms)))
    assert names == sorted(names), names
    assert used == len(data), (used, len(data))


def rdkit_templates():
    """Each amino acid's heavy-atom bonds in rdkit's template, as pairs of
    atom names."""
    from rdkit import Chem
    templates = {}
    for letter in "ACDEFGHIKLMNPQRSTVWY":
        mol = Chem.MolFromSequence(letter)
        bonds = set()
        name = None
        for bond in mol.GetBonds():
            a = bond.GetBeginAtom().GetPDBResidueInfo()
            b = bond.GetEndAtom().GetPDBResidueInfo()
            if bond.GetBeginAtom().GetAtomicNum() == 1 or bond.GetEndAtom().GetAtomicNum() == 1:
                continue
            name = a.GetResidueName()
            pair = [a.GetName().strip(), b.GetName().strip()]
            if name == "ILE":
                # rdkit's template hangs CD1 on CG2; the PDB names that
                # branch CG1.
                pair = [{"CG1": "CG2", "CG2": "CG1"}.get(x, x) for x in pair]
            bonds.add(tuple(sorted(pair)))
        templates[name] = bonds
    return templates


def rdkit_bonds():
    for name, bonds in rdkit_templates().items():
        print("%s %s" % (name, " ".join(sorted("-".join(pair) for pair in bonds))))


def peptide(path):
    """A peptide of every amino acid, atoms named by rdkit's templates,
    positions from rdkit, written as PDB by gemmi."""
    import gemmi
    from rdkit import Chem
    st = gemmi.Structure()
    model = gemmi.Model("1")
    chain = gemmi.Chain("P")
    for index, letter in enumerate("ACDEFGHIKLMNPQRSTVWY"):
        mol = Chem.MolFromSequence(letter)
        res = gemmi.Residue()
        res.seqid = gemmi.SeqId(index + 1, " ")
        for i, atom in enumerate(mol.GetAtoms()):
            info = atom.GetPDBResidueInfo()
            res.name = info.GetResidueName()
            a = gemmi.Atom()
            a.name = info.GetName().strip()
            a.element = gemmi.Element(atom.GetSymbol())
            a.pos = gemmi.Position(index * 10 + i * 0.5, i * 0.25, 1.0)
            res.add_atom(a)
        chain.add_residue(res)
    model.add_chain(chain)
    st.add_model(model)
    st.setup_entities()
    st.assign_serial_numbers()
    st.write_pdb(path)


# ---------------------------------------------------------------- numbers
def reals(path, seed, count):
    rng = random.Random(seed)
    values = []
    while len(values) < count:
        digits = rng.randint(1, 25)
        text = "".join(rng.choice("0123456789") for _ in range(digits))
        point = rng.randint(0, digits)
        text = text[:point] + "." + text[point:] if rng.random() < 0.8 else text
        if text in (".",):
            text = "0"
        if rng.random() < 0.3:
            text = "-" + text
        if rng.random() < 0.2:
            text += "e%d" % rng.randint(-30, 30)
        if abs(float(text)) < 3e38:
            values.append(text)
    open(path, "w").write("\n".join(values) + "\n")
    for text in values:
        print(fhex(float(text)))


def dic_counts(path):
    """Categories of every block and save frame in file order: each run of
    pairs of one category, and each loop, with its number of values."""
    import gemmi
    doc = gemmi.cif.read(path)
    names = set()
    occurrences = 0
    values = 0

    def items(container):
        nonlocal occurrences, values
        last = None
        for item in container:
            if item.frame is not None:
                last = None
                items(item.frame)
            elif item.loop is not None:
                category = item.loop.tags[0][1:].split(".")[0].lower()
                names.add(category)
                occurrences += 1
                values += item.loop.length() * item.loop.width()
                last = None
            elif item.pair is not None:
                category = item.pair[0][1:].split(".")[0].lower()
                names.add(category)
                if category != last:
                    occurrences += 1
                last = category
                values += 1
    for block in doc:
        items(block)
    print("counts %d %d" % (occurrences, values))
    print("\n".join(sorted(names)))


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    {"record-decode": decode_record, "record-encode": encode_record, "styles": styles, "pdb-make": pdb_make,
     "pdb-expect": pdb_expect, "pdb-list": pdb_list, "cif-make": cif_make, "cif-expect": cif_expect,
     "het-make": het_make, "het-decode": het_decode, "rdkit-bonds": rdkit_bonds, "peptide": peptide,
     "reals": lambda p, s, n: reals(p, int(s), int(n)), "dic-counts": dic_counts}[command](*args)
