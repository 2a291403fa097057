#!/usr/bin/python3
"""The plain endpoint serve_benchmark measures mosaic-serve against.

It answers the requests serve_load_client makes as the page does, with
Python's http.server and a thread per connection: a session and attempts from
memory, and each result parsed, its recording decoded from base64 and checked
against its SHA-256, and stored with one INSERT and commit, in SQLite (WAL,
synchronous=FULL, one connection under a lock) or PostgreSQL (psycopg2, a pool of
16 connections). A session is given the study as mosaic-serve describes it
(--study, a file of that description). Prints "listening on 127.0.0.1:PORT"
once it serves.
"""
import argparse
import base64
import binascii
import hashlib
import http.server
import itertools
import json
import secrets
import sqlite3
import threading
import uuid

TABLE = "CREATE TABLE IF NOT EXISTS results (result_id TEXT PRIMARY KEY, body TEXT NOT NULL, recording {})"
INSERT = "INSERT INTO results (result_id, body, recording) VALUES ({0}, {0}, {0})"

class SqliteResults:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.connection = sqlite3.connect(path, timeout=60.0, check_same_thread=False)
        self.connection.execute("PRAGMA journal_mode=WAL")
        self.connection.execute("PRAGMA synchronous=FULL")
        self.connection.execute(TABLE.format("BLOB"))

    def store(self, result_id, body, recording):
        with self.lock:
            self.connection.execute(INSERT.format("?"), (result_id, body, recording))
            self.connection.commit()


class PostgresqlResults:
    def __init__(self, url):
        import psycopg2.pool
        self.binary = psycopg2.Binary
        self.pool = psycopg2.pool.ThreadedConnectionPool(16, 16, url)
        # The pool refuses rather than waits when every connection is out.
        self.free = threading.BoundedSemaphore(16)
        self.run(TABLE.format("BYTEA"), ())

    def run(self, sql, values):
        with self.free:
            connection = self.pool.getconn()
            try:
                with connection.cursor() as cursor:
                    cursor.execute(sql, values)
                connection.commit()
            finally:
                self.pool.putconn(connection)

    def store(self, result_id, body, recording):
        self.run(INSERT.format("%s"), (result_id, body, self.binary(recording)))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    results = None
    study = None
    recording_numbers = itertools.count(1)

    def log_message(self, *arguments):
        pass

    def answer(self, status, document):
        text = json.dumps(document).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)

    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        if self.path == "/api/session":
            self.answer(200, {"session": secrets.token_hex(32), "participant": request["participant"],
                              "order": [1, 2], "position": 1, "study": self.study})
        elif self.path == "/api/attempts":
            self.answer(200, {"attempt": 1, "attempt_id": str(uuid.uuid4()),
                              "recording_name": "R%07d" % next(self.recording_numbers)})
        elif self.path == "/api/results":
            self.store(request)
        else:
            self.answer(404, {"error": "not_found"})

    def store(self, result):
        try:
            recording = base64.b64decode(result.pop("recording"), validate=True)
        except (binascii.Error, TypeError):
            self.answer(422, {"error": "recording"})
            return
        if hashlib.sha256(recording).hexdigest() != result["sha256"]:
            self.answer(422, {"error": "sha256"})
            return
        self.results.store(result["result_id"], json.dumps(result), recording)
        self.answer(201, {"stored": True})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--database", required=True, help="sqlite:PATH or postgresql://USER@HOST:PORT/DB")
    parser.add_argument("--study", required=True, help="the study's description, as mosaic-serve gives it (JSON)")
    parser.add_argument("--port", type=int, default=0, help="port of 127.0.0.1 (0: any free one)")
    arguments = parser.parse_args()
    with open(arguments.study, encoding="utf-8") as description:
        Handler.study = json.load(description)
    if arguments.database.startswith("sqlite:"):
        Handler.results = SqliteResults(arguments.database[len("sqlite:"):])
    else:
        Handler.results = PostgresqlResults(arguments.database)
    # A listen queue the size of Linux's default, not socketserver's 5, which
    # drops connections when many clients connect at once.
    http.server.ThreadingHTTPServer.request_queue_size = 4096
    server = http.server.ThreadingHTTPServer(("127.0.0.1", arguments.port), Handler)
    server.daemon_threads = True
    print("listening on 127.0.0.1:%d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
