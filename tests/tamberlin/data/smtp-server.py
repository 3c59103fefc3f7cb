#!/usr/bin/python3
"""A small SMTP server on 127.0.0.1 for the mail tests.

Usage: smtp-server.py FOLDER [--auth USER:PASSWORD] [--refuse RCPT]
                        [--starttls CERT:KEY | --smtps CERT:KEY]
--starttls requires STARTTLS before anything else; --smtps speaks TLS from
the start of the connection. Prints the port it listens on, then serves until killed. Every message
received is saved as FOLDER/<n>.eml with FOLDER/<n>.json beside it: the
envelope, the AUTH login, the decoded subject, body and attachments
(file name, content type, content as hexadecimal).
"""
import asyncio, json, os, socket, ssl, sys
from email import message_from_bytes, policy
from aiosmtpd.smtp import SMTP, AuthResult

folder = sys.argv[1]
args = sys.argv[2:]
auth = None
refuse = None
starttls = smtps = None
while args:
    if args[0] == '--auth':
        auth = args[1].split(':', 1)
    elif args[0] == '--refuse':
        refuse = args[1]
    elif args[0] in ('--starttls', '--smtps'):
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(*args[1].split(':', 1))
        if args[0] == '--starttls':
            starttls = ctx
        else:
            smtps = ctx
    args = args[2:]


def authenticator(server, session, envelope, mechanism, data):
    ok = auth is not None and data.login.decode() == auth[0] and data.password.decode() == auth[1]
    return AuthResult(success=ok, handled=False, auth_data=data.login.decode())


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == refuse:
            return '550 5.1.1 Mailbox unavailable'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        n = len([f for f in os.listdir(folder) if f.endswith('.eml')]) + 1
        raw = envelope.original_content or envelope.content
        with open(os.path.join(folder, '%d.eml' % n), 'wb') as f:
            f.write(raw)
        msg = message_from_bytes(raw, policy=policy.default)
        body = msg.get_body(preferencelist=('plain',))
        summary = {
            'mail_from': envelope.mail_from,
            'rcpt_tos': envelope.rcpt_tos,
            'login': session.auth_data,
            'from': str(msg['From']), 'to': str(msg['To']), 'subject': str(msg['Subject']),
            'body': body.get_content() if body else None,
            'attachments': [{'filename': p.get_filename(), 'type': p.get_content_type(),
                             'hex': p.get_payload(decode=True).hex()} for p in msg.iter_attachments()],
        }
        with open(os.path.join(folder, '%d.json' % n), 'w') as f:
            json.dump(summary, f)
        return '250 Message accepted'


async def main():
    sock = socket.socket()
    sock.bind(('127.0.0.1', 0))
    loop = asyncio.get_running_loop()
    kw = dict(auth_require_tls=False, decode_data=False)
    if auth is not None:
        kw.update(authenticator=authenticator, auth_required=True)
    if starttls is not None:
        kw.update(tls_context=starttls, require_starttls=True)
    server = await loop.create_server(lambda: SMTP(Handler(), **kw), sock=sock, ssl=smtps)
    print(sock.getsockname()[1], flush=True)
    await server.serve_forever()

asyncio.run(main())
