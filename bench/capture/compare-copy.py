#!/usr/bin/env python3
"""Does the captured copy of a prototype work like the original?

compare-copy.py [--build DIR | --bench PATH] [--chromium PATH] [--budget MS] [--keep] EXPORT...

For each exported prototype folder: serve it with the preview simulator and
capture it with capture-bench (the upload worker's capture stage), unpack the
archive into a copy, serve the original and the copy each with a small
logging HTTP server on 127.0.0.1, and open every page of both (start.html,
index.html and every other .html file in the folder's root) in headless
Chromium, loopback only. Both servers log every request with its status.

Prints per export:
  - copy-only failures: requests (per page) that succeed on the original and
    fail on the copy; those of pages that no other file of the export names
    (a page left over from an earlier export cannot be reached by a capture;
    start.html, index.html and the viewer's start*.html pages always count)
    are counted apart;
  - altered entries: archive entries whose bytes are not those of the
    export's file of that name (an error page stored as a file is one);
  - named but not captured: files of the export that a captured text file
    names (state pictures and the like, asked for only after a click or a
    hover) and that the archive lacks.
Exit status 0 when the first two are 0 for every export (apart from pages
nothing names).

Needs Chromium (Debian package chromium); not part of the test suite.
"""

import argparse
import html
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

TEXT_KINDS = (".html", ".htm", ".js", ".css", ".json")


class Log:
    """Requests seen by one server, tagged with the page being opened."""

    def __init__(self):
        self.lock = threading.Lock()
        self.page = None
        self.entries = []  # (page, path, status)

    def add(self, path, status):
        with self.lock:
            self.entries.append((self.page, path, status))

    def for_page(self, page):
        with self.lock:
            return [(p, s) for (g, p, s) in self.entries if g == page]


def serve(folder, log):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **k):
            super().__init__(*a, directory=folder, **k)

        def log_request(self, code="-", size="-"):
            path = urllib.parse.unquote(self.path.split("?", 1)[0].split("#", 1)[0])
            try:
                status = int(code)
            except (TypeError, ValueError):
                status = int(getattr(code, "value", 0) or 0)
            log.add(path, status)

        def log_message(self, *args):
            pass

    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            # A browser that drops a transfer it no longer needs is no fault.
            if not isinstance(sys.exc_info()[1], ConnectionError):
                super().handle_error(request, client_address)

    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def open_page(chromium, url, budget):
    profile = tempfile.mkdtemp(prefix="compare-copy-profile.")
    try:
        subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
             "--virtual-time-budget=%d" % budget, "--dump-dom", url],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        print("  (timed out: %s)" % url)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def export_files(folder):
    out = []
    for base, _, names in os.walk(folder):
        for name in names:
            out.append(os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/"))
    return sorted(out)


def read_texts(folder, files):
    texts = {}
    for rel in files:
        if rel.lower().endswith(TEXT_KINDS):
            with open(os.path.join(folder, rel), "rb") as f:
                texts[rel] = f.read().decode("utf-8", "replace")
    return texts


def is_named(rel, texts, skip=()):
    """Whether some text file (other than those in skip) names rel as a whole
    reference: from the root, from a style sheet's folder, or escaped."""
    forms = {}
    for text_rel in texts:
        if text_rel in skip:
            continue
        folder = text_rel.rsplit("/", 1)[0] if "/" in text_rel else ""
        if text_rel.endswith(".css") and folder and rel.startswith(folder + "/"):
            forms.setdefault(rel[len(folder) + 1:], []).append(text_rel)
        forms.setdefault(rel, []).append(text_rel)
    for form, holders in forms.items():
        variants = {form, urllib.parse.quote(form), html.escape(form)}
        for holder in holders:
            text = texts[holder]
            for v in variants:
                if v in text and re.search(r"(?<![\w./%-])" + re.escape(v) + r"(?![\w-])", text):
                    return True
    return False


def compare(export, args, bench, chromium):
    name = os.path.basename(os.path.normpath(export))
    work = tempfile.mkdtemp(prefix="compare-copy.")
    try:
        files = export_files(export)
        texts = read_texts(export, files)
        # The capture, as the upload worker does it.
        tmp = os.path.join(work, "tmp")
        os.makedirs(tmp)
        t0 = time.time()
        out = subprocess.run([bench, "--root", export], env=dict(os.environ, TMPDIR=tmp),
                             capture_output=True, text=True)
        if out.returncode != 0:
            print("== %s: capture failed: %s" % (name, out.stderr.strip()))
            return False
        archive = re.search(r"^archive: (.*)$", out.stdout, re.M).group(1)
        copy = os.path.join(work, "copy")
        altered = []
        with zipfile.ZipFile(archive) as z:
            entries = z.namelist()
            for entry in entries:
                data = z.read(entry)
                original = os.path.join(export, entry)
                if not os.path.isfile(original):
                    altered.append("%s (not a file of the export)" % entry)
                else:
                    with open(original, "rb") as f:
                        if f.read() != data:
                            altered.append(entry)
                target = os.path.join(copy, entry)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(data)
        captured = set(entries)
        print("== %s: %d files, %d entries captured in %.1f s" % (name, len(files), len(entries), time.time() - t0))

        # Every page of both, one after the other.
        pages = ["start.html", "index.html"] + sorted(
            f for f in files if "/" not in f and f.endswith(".html") and f not in ("start.html", "index.html"))
        logs = {"original": Log(), "copy": Log()}
        servers = {"original": serve(export, logs["original"]), "copy": serve(copy, logs["copy"])}
        try:
            for page in pages:
                for side in ("original", "copy"):
                    logs[side].page = page
                    url = "http://127.0.0.1:%d/%s" % (servers[side].server_address[1], urllib.parse.quote(page))
                    open_page(chromium, url, args.budget)
                    logs[side].page = None
        finally:
            for s in servers.values():
                s.shutdown()
                s.server_close()

        failures, unreachable = [], []
        requests = 0
        for page in pages:
            ok = {p for (p, s) in logs["original"].for_page(page) if s < 400}
            seen = logs["copy"].for_page(page)
            requests += len(seen)
            bad = sorted({p for (p, s) in seen if s >= 400 and p in ok})
            if not bad:
                continue
            # A page that nothing else names cannot be reached by a capture,
            # apart from the start pages and the viewer's variants of start.html.
            own = {page, "files/%s/data.js" % page[:-5]}
            named = page.startswith("start") or page == "index.html" or is_named(page, texts, skip=own)
            for p in bad:
                (failures if named else unreachable).append("%s: %s" % (page, p))
        # Named by a file that was captured: one named only by a file that
        # is itself never used (a theme style sheet no page links) is not
        # needed either.
        uncaptured_texts = [t for t in texts if t not in captured]
        named_missing = [f for f in files if f not in captured and is_named(f, texts, skip=uncaptured_texts)]

        print("pages opened: %d on each side; requests on the copy: %d" % (len(pages), requests))
        print("copy-only failures: %d" % len(failures))
        for f in failures:
            print("  " + f)
        if unreachable:
            print("copy-only failures on pages that no other file names: %d" % len(unreachable))
            for f in unreachable:
                print("  " + f)
        print("altered entries: %d" % len(altered))
        for a in altered:
            print("  " + a)
        print("named but not captured: %d" % len(named_missing))
        for n in named_missing:
            print("  " + n)
        print("not captured, named by no captured file: %d" % (len(files) - len(captured & set(files)) - len(named_missing)))
        return not failures and not altered
    finally:
        if args.keep:
            print("(work folder kept: %s)" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("exports", nargs="+")
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    parser.add_argument("--bench", help="the capture-bench to use (default: the one under --build)")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--budget", type=int, default=5000, help="virtual milliseconds per page (default 5000)")
    parser.add_argument("--keep", action="store_true", help="keep the work folders")
    args = parser.parse_args()
    bench = args.bench
    for base, _, names in os.walk(args.build):
        if bench:
            break
        if "capture-bench" in names:
            bench = os.path.join(base, "capture-bench")
            break
    if not bench:
        sys.exit("capture-bench not found under %s (build it first)" % args.build)
    good = True
    for export in args.exports:
        good = compare(export, args, bench, args.chromium) and good
    sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
