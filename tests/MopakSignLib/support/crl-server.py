# Loopback HTTP server for the revocation tests: serves the files of a folder on 127.0.0.1 at a
# free port, writes the port to a file, logs each request line, and stops by itself after
# `lifetime` seconds. Mode "serve" answers with the file (404 when missing); "reset" sends part of
# a body and resets the connection; "silent" never answers; "404" refuses every path.
import os
import socket
import struct
import sys
import time

folder, port_file, log_file, lifetime, mode = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5]
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(16)
server.settimeout(0.2)
with open(port_file + ".partial", "w") as out:
    out.write(str(server.getsockname()[1]))
os.rename(port_file + ".partial", port_file)

end = time.monotonic() + lifetime
silent = []
while time.monotonic() < end:
    try:
        connection, _ = server.accept()
    except socket.timeout:
        continue
    connection.settimeout(2)
    request = b""
    try:
        while b"\r\n\r\n" not in request and len(request) < 65536:
            chunk = connection.recv(4096)
            if not chunk:
                break
            request += chunk
    except socket.timeout:
        pass
    line = request.split(b"\r\n", 1)[0].decode("latin-1")
    with open(log_file, "a") as log:
        log.write(request.decode("latin-1").replace("\r\n", "|") + "\n")
    parts = line.split(" ")
    path = parts[1] if len(parts) > 2 else ""
    if mode == "silent":
        silent.append(connection)
        continue
    body_path = os.path.join(folder, path.lstrip("/"))
    if mode == "reset":
        connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/pkix-crl\r\n\r\n" + b"\x30\x82\x01")
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()
        continue
    if mode == "serve" and path and os.path.isfile(body_path):
        with open(body_path, "rb") as body:
            connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/pkix-crl\r\nX-Test: 1\r\n\r\n" + body.read())
    else:
        connection.sendall(b"HTTP/1.0 404 Not Found\r\n\r\n")
    connection.close()
for connection in silent:
    connection.close()
