"""Writes a test certificate authority and server certificates into a folder.

ca.pem: the authority the tests trust. good: signed by it for 127.0.0.1 and
localhost. wrongname: signed by it for another name only. expired: signed by
it, valid only in the past. untrusted: self-signed for 127.0.0.1.
"""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

folder = sys.argv[1]
now = datetime.datetime.now(datetime.timezone.utc)
day = datetime.timedelta(days=1)


def name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def write(stem, certificate, key):
    with open(os.path.join(folder, stem + ".pem"), "wb") as out:
        out.write(certificate.public_bytes(serialization.Encoding.PEM))
    if key is not None:
        with open(os.path.join(folder, stem + ".key"), "wb") as out:
            out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                        serialization.NoEncryption()))


def certificate(subject, key, issuer, issuer_key, start, end, names, is_ca=False):
    builder = (x509.CertificateBuilder().subject_name(name(subject)).issuer_name(name(issuer))
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(start).not_valid_after(end)
               .add_extension(x509.BasicConstraints(ca=is_ca, path_length=None), critical=True))
    if names:
        builder = builder.add_extension(x509.SubjectAlternativeName(names), critical=False)
    if is_ca:
        builder = builder.add_extension(
            x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False, key_cert_sign=True, crl_sign=True,
                          encipher_only=False, decipher_only=False), critical=True)
    return builder.sign(issuer_key, hashes.SHA256())


ca_key = ec.generate_private_key(ec.SECP256R1())
write("ca", certificate("Orvane Test CA", ca_key, "Orvane Test CA", ca_key, now - day, now + 30 * day, None, True),
      None)
local = [x509.IPAddress(ipaddress.ip_address("127.0.0.1")), x509.DNSName("localhost")]
for stem, start, end, names in (("good", now - day, now + 30 * day, local),
                                ("wrongname", now - day, now + 30 * day, [x509.DNSName("elsewhere.invalid")]),
                                ("expired", now - 30 * day, now - day, local)):
    key = ec.generate_private_key(ec.SECP256R1())
    write(stem, certificate(stem, key, "Orvane Test CA", ca_key, start, end, names), key)
key = ec.generate_private_key(ec.SECP256R1())
write("untrusted", certificate("untrusted", key, "untrusted", key, now - day, now + 30 * day, local), key)
