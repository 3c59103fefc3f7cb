#!/usr/bin/python3
# A mail sink on 127.0.0.1 for the advertiser-page walk: every message is
# written to FOLDER/<n>.eml.   smtp-sink.py FOLDER PORT
import asyncore, os, smtpd, sys, warnings
warnings.simplefilter('ignore')
folder, port = sys.argv[1], int(sys.argv[2])
class Sink(smtpd.SMTPServer):
    n = 0
    def process_message(self, peer, mailfrom, rcpttos, data, **kw):
        Sink.n += 1
        with open(os.path.join(folder, '%d.eml' % Sink.n), 'wb') as f:
            f.write(data if isinstance(data, bytes) else data.encode())
Sink(('127.0.0.1', port), None, decode_data=False)
print('listening', port, flush=True)
asyncore.loop()
