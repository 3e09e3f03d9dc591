"""TLS client for the web server's tests: each command prints one line the test reads.

Usage: https_client.py COMMAND PORT [ARGS]; every connection goes to 127.0.0.1.
"""
import socket
import ssl
import sys
import time

VERSIONS = {
    "1.1": ssl.TLSVersion.TLSv1_1,
    "1.2": ssl.TLSVersion.TLSv1_2,
    "1.3": ssl.TLSVersion.TLSv1_3,
}


def context(version=None, ciphers=None):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    if version:
        if version == "1.1":
            # The client's own floor must not be what refuses.
            ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        ctx.minimum_version = VERSIONS[version]
        ctx.maximum_version = VERSIONS[version]
    if ciphers:
        ctx.set_ciphers(ciphers)
    return ctx


def connect(port, ctx, session=None):
    raw = socket.create_connection(("127.0.0.1", port), timeout=10)
    return ctx.wrap_socket(raw, server_hostname="localhost", session=session)


def read_answer(sock, head_only=False):
    """One answer: (status line, headers dict, body); None when the server closed first."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return None, data
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = 0 if head_only else int(headers.get("content-length", "0"))
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    return (lines[0], headers, rest[:length]), rest[length:]


def closed_by_server(sock, seconds):
    sock.settimeout(seconds)
    try:
        return sock.recv(1) == b""
    except (ConnectionResetError, ssl.SSLError):
        return True
    except socket.timeout:
        return False


def cmd_get(port, version=None, ciphers=None):
    try:
        sock = connect(port, context(version, ciphers))
    except (ssl.SSLError, ConnectionResetError) as e:
        print("refused", getattr(e, "reason", None) or type(e).__name__)
        return
    sock.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
    answer, _ = read_answer(sock)
    print("ok", sock.version(), sock.cipher()[0], answer[0] if answer else "none", len(answer[2]) if answer else 0)


def cmd_resume(port, version):
    ctx = context(version)
    first = connect(port, ctx)
    first.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
    read_answer(first)
    session = first.session
    first_reused = first.session_reused
    first.close()
    second = connect(port, ctx, session)
    second.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
    answer, _ = read_answer(second)
    print("first", first_reused, "second", second.session_reused, answer[0] if answer else "none")


def cmd_keepalive(port, count):
    """count requests on one connection: the Connection values in order, then whether it closed."""
    sock = connect(port, context())
    seen = []
    rest = b""
    for i in range(int(count)):
        sock.sendall(b"GET /%d HTTP/1.1\r\nHost: localhost\r\n\r\n" % i)
        answer, rest = read_answer(sock)
        if answer is None:
            seen.append("gone")
            break
        seen.append(answer[1].get("connection", "-"))
    closed = closed_by_server(sock, 5)
    # Runs of the same value, so that a hundred answers make a short line.
    runs = []
    for value in seen:
        if runs and runs[-1][0] == value:
            runs[-1][1] += 1
        else:
            runs.append([value, 1])
    print(" ".join("%s*%d" % (v, n) for v, n in runs), "closed" if closed else "open")


def cmd_pipelined(port):
    """Two requests in one write: both answered, in order."""
    sock = connect(port, context())
    sock.sendall(b"GET /a HTTP/1.1\r\nHost: localhost\r\n\r\nHEAD /b HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
    first, rest = read_answer(sock)
    data = rest
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    second = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
    print(first[0], first[1].get("connection"), second[0], [l for l in second if l.lower().startswith("connection")])


def cmd_idle(port):
    """One request kept open, then how long until the server ends the connection."""
    sock = connect(port, context())
    sock.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
    answer, _ = read_answer(sock)
    began = time.monotonic()
    closed = closed_by_server(sock, 20)
    print(answer[1].get("connection"), "closed" if closed else "open", "%.1f" % (time.monotonic() - began))


def cmd_bigheader(port):
    sock = connect(port, context())
    filler = b"X-Filler: " + b"a" * 1000 + b"\r\n"
    try:
        sock.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n" + filler * 100 + b"\r\n")
    except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
        pass
    try:
        answer, _ = read_answer(sock)
        status = answer[0] if answer else "none"
        closed = closed_by_server(sock, 5)
    except (ConnectionResetError, ssl.SSLError):
        status, closed = "reset", True
    print(status, "closed" if closed else "open")


def cmd_stream(port):
    """The stream's content type, then the first part's type and size."""
    sock = connect(port, context())
    sock.sendall(b"GET /stream HTTP/1.1\r\nHost: localhost\r\n\r\n")
    head, rest = read_answer(sock, head_only=True)
    data = rest
    while data.count(b"\r\n\r\n") < 1 or b"Content-Length" not in data:
        data += sock.recv(65536)
    part_head, body = data.split(b"\r\n\r\n", 1)
    fields = {}
    for line in part_head.decode("latin-1").split("\r\n"):
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    length = int(fields["content-length"])
    while len(body) < length:
        body += sock.recv(65536)
    print(head[0], head[1].get("content-type"), fields.get("content-type"), body[:length][:2].hex(), length)


if __name__ == "__main__":
    command, port, *args = sys.argv[1:]
    globals()["cmd_" + command](int(port), *args)
