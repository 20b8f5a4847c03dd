#!/usr/bin/env python3
"""An SMTP server on loopback for the mail tests.

    smtp-peer.py --dir DIR [--host 127.0.0.1] [--port 0] [--mode plain|starttls|tls] [--cert F --key F]
                 [--user U --password P]

Modes: "plain" offers no TLS, "starttls" offers STARTTLS, "tls" speaks TLS from the first byte. AUTH (PLAIN and
LOGIN) is offered with or without TLS and required before MAIL. Every AUTH attempt is appended to DIR/auth.jsonl
({"mechanism", "login", "ok", "tls"}); every accepted message is written to DIR/msg-<n>.json ({"mail_from",
"rcpt_tos", "tls", "content"}, content as text). When listening, prints "listening <port>" on standard output.
"""
import argparse
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def encrypted(server):
    transport = server.transport
    return transport is not None and transport.get_extra_info("ssl_object") is not None


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        content = envelope.content
        if isinstance(content, bytes):
            content = content.decode("utf-8", errors="replace")
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "tls": encrypted(server),
            "content": content,
        }
        tmp = os.path.join(self.folder, f".msg-{self.count}.json")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.rename(tmp, os.path.join(self.folder, f"msg-{self.count}.json"))
        return "250 OK"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    a = p.parse_args()

    context = None
    if a.mode != "plain":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.cert, a.key)

    auth_log = os.path.join(a.dir, "auth.jsonl")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = False
        login = ""
        if isinstance(auth_data, LoginPassword):
            login = auth_data.login.decode("utf-8", errors="replace")
            ok = auth_data.login == a.user.encode() and auth_data.password == a.password.encode()
        with open(auth_log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"mechanism": mechanism, "login": login, "ok": ok, "tls": encrypted(server)}) + "\n")
        return AuthResult(success=ok)

    recorder = Recorder(a.dir)

    def factory():
        return SMTP(
            recorder,
            hostname="peer.test",
            tls_context=context if a.mode == "starttls" else None,
            authenticator=authenticator,
            auth_required=True,
            auth_require_tls=False,
        )

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(
            factory, host=a.host, port=a.port, ssl=context if a.mode == "tls" else None
        )
        port = server.sockets[0].getsockname()[1]
        print(f"listening {port}", flush=True)
        async with server:
            await server.serve_forever()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
