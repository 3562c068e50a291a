"""cloud_storage.py against the login back end and the storage peer of the
run: boto3 finds the uploaded object with the file's bytes, the back end's
log shows the login, and the password is in no output or file."""
import hashlib
import json
import os

import boto3
from botocore.config import Config

PEERS = ('login', 'storage')


def arguments(work, peers):
    return ['--email', peers['login'].email, '--backend', peers['login'].url('/backend'),
            '--storage', peers['storage'].url()]


def environment(work, peers):
    return {'ORVANE_PASSWORD': peers['login'].password}


def check(work, output, peers):
    login, storage = peers['login'], peers['storage']
    client = boto3.client('s3', region_name='us-east-1', endpoint_url=storage.url(),
                          aws_access_key_id=storage.access, aws_secret_access_key=storage.secret,
                          config=Config(s3={'addressing_style': 'path'}, retries={'max_attempts': 1}))
    objects = client.list_objects_v2(Bucket=storage.bucket).get('Contents', [])
    keys = [o['Key'] for o in objects]
    assert len(keys) == 1 and keys[0].endswith('/examples/notes.txt'), keys
    body = client.get_object(Bucket=storage.bucket, Key=keys[0])['Body'].read()
    with open(os.path.join(work, 'notes.txt'), 'rb') as f:
        assert hashlib.sha256(body).hexdigest() == hashlib.sha256(f.read()).hexdigest()
    assert 'in storage: examples/notes.txt' in output, output
    requests = [json.loads(line) for line in open(os.path.join(login.folder, 'requests.jsonl'))]
    assert any(r['path'].startswith('/backend/login') for r in requests), [r['path'] for r in requests]
    assert login.password not in output
    for folder, _, names in os.walk(work):
        for name in names:
            with open(os.path.join(folder, name), 'rb') as f:
                assert login.password.encode() not in f.read(), os.path.join(folder, name)
