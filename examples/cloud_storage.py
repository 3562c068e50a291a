"""Log in, upload a file to the user's cloud storage, list it, log out.

    ORVANE_PASSWORD=... PYTHONPATH=build/python /usr/bin/python3 examples/cloud_storage.py FOLDER \\
        --email EMAIL [--backend URL] [--storage URL]

The back end (the setting "usageServiceAddress") hands out the storage keys
at login; --backend and --storage point the run at other services (the
suite passes its own, on 127.0.0.1). Plain http is only used on the
machine itself: a password, token or key never leaves it unencrypted. The
password comes from the environment variable ORVANE_PASSWORD, or is asked
for; it is never printed or stored. FOLDER (new or empty) receives the
engine's settings and the uploaded file; a user's own login and settings
are left alone. Exits 1, saying what went wrong, when a step fails."""
import argparse
import getpass
import os
import sys
import time

parser = argparse.ArgumentParser(description='Log in, upload a file, list the storage, log out.')
parser.add_argument('folder')
parser.add_argument('--email', required=True)
parser.add_argument('--backend', help='the back end, e.g. https://.../backend')
parser.add_argument('--storage', help='the storage endpoint')
args = parser.parse_args()
folder = os.path.abspath(args.folder)
# A new or empty folder: the example makes its own libraries there, and
# never works over anything that is already in a folder.
if os.path.isdir(folder) and os.listdir(folder):
    print('FAILED: %s is not empty; give a new or empty folder' % folder)
    sys.exit(1)
# The engine's settings, login cache and caches go below the folder.
home = os.path.join(folder, 'home')
for name in ('HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'TMPDIR'):
    os.environ[name] = home
os.environ['ORVANE_PROGRAM_DATA'] = os.path.join(home, 'ProgramData')
os.makedirs(os.environ['ORVANE_PROGRAM_DATA'], exist_ok=True)
password = os.environ.get('ORVANE_PASSWORD') or getpass.getpass('Password for %s: ' % args.email)

import quillet


def fail(what):
    print('FAILED: ' + what)
    sys.exit(1)


class Finished(quillet.CSharpCallback):
    """What the transfer queue calls when the upload ended."""

    def __init__(self):
        super().__init__()
        self.outcome = None

    def PerformVoidCallback(self):
        self.outcome = 'done'

    def CancelCallback(self):
        self.outcome = 'failed'


# 1. Where the services are, and the engine's web requests and cloud layer.
quillet.ConfigManager.LoadConfig()
if args.backend:
    quillet.ConfigManager.SetStringVariable('usageServiceAddress', args.backend)
if args.storage:
    quillet.ConfigManager.SetStringVariable('s3Endpoint', args.storage)
quillet.Service.GetInstance().Init(2, quillet.ConnectionSettings())
quillet.InitApi()

# 2. Log in: the back end answers with the user's token and storage keys.
users = quillet.UserAuthenticator()
fields = quillet.LoginFields()
fields.email = args.email
fields.password = password
status = users.LogIn(fields)
if status != 0 or not users.IsLoggedIn():
    fail('the login was refused (%d)' % status)
print('logged in as %s' % users.GetEmail())

# 3. Upload a file under the account, then wait for the queue to say so.
storage = quillet.S3Handler(users)
storage.SetCredentials()
account = storage.GetAccountID()
if not account:
    fail('the login gave no storage account')
notes = os.path.join(folder, 'notes.txt')
with open(notes, 'w') as f:
    f.write('Slice 40 shows the hippocampus.\n' * 20)
key = account + '/examples/notes.txt'
finished = Finished()
storage.AddUploadTask(notes, key, None, finished)
end = time.monotonic() + 60
while finished.outcome is None:
    if time.monotonic() > end:
        fail('the upload did not end within 60 s')
    storage.Update()
    time.sleep(0.02)
if finished.outcome != 'done':
    fail('the upload failed')
print('uploaded %s as %s' % (notes, key))

# 4. Every object under the account, with its size.
listing = storage.ListFiles()
sizes = {name: listing[name] for name in listing.keys()}
for name in sorted(sizes):
    print('in storage: %s (%d bytes)' % (name, sizes[name]))
if sizes.get('examples/notes.txt') != os.path.getsize(notes):
    fail('the listing lacks the file')

# 5. Log out: the credentials and the login cache go.
storage.ClearCredentials()
users.LogOut()
print('logged out: %s' % ('still logged in' if users.IsLoggedIn() else 'no user'))
if users.IsLoggedIn():
    fail('the log-out left the user logged in')
del storage
quillet.ShutdownApi()
