"""Sends launch links to the engine's Unix-domain socket, one per connection.

Usage: linkclient.py SOCKET HEX...

Each HEX is one link's bytes. Prints one JSON list: per link, the answer as
hex ("" when the engine closed without one), or "refused: ..." when the
connection failed.
"""
import json
import socket
import sys

answers = []
for link in sys.argv[2:]:
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(5)
            s.connect(sys.argv[1])
            s.sendall(bytes.fromhex(link))
            s.shutdown(socket.SHUT_WR)
            answer = b""
            while True:
                chunk = s.recv(16)
                if not chunk:
                    break
                answer += chunk
            answers.append(answer.hex())
    except OSError as error:
        answers.append("refused: %s" % error)
print(json.dumps(answers))
