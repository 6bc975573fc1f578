#!/usr/bin/env python3
"""Stand-in backend: speaks the shell's line protocol and serves a small web application.

Run by the shell as: python.exe runtime/lanceur.py demarrer
Environment (used by the tests; the demo needs none):
  OMB_STANDIN_RECORD    folder where launch.log, stdin.log and http.log are written
  OMB_STANDIN_SCENARIO  JSON: {"script": [actions], "ignore_arret": bool,
                        "backup_reply": "SAUVEGARDE_OK" | "SAUVEGARDE_ECHEC" | null}
  actions: {"say": "LINE"} ({base} is the web application's address), {"sleep": seconds},
           {"raw": "bytes as latin-1"}, {"exit": code},
           {"first_launch": [actions]} (only when no earlier launch was recorded)
"""
import html
import http.server
import json
import os
import sys
import threading
import time

RECORD = os.environ.get("OMB_STANDIN_RECORD")
SCENARIO = json.loads(os.environ.get("OMB_STANDIN_SCENARIO") or "{}")
DEMO_SCRIPT = [
    {"sleep": 0.6}, {"say": "ETAPE Préparation…"},
    {"sleep": 0.7}, {"say": "ETAPE Démarrage de la base de données…"},
    {"sleep": 0.8}, {"say": "ETAPE Connexion au serveur…"},
    {"sleep": 0.6}, {"say": "ETAPE Démarrage d'Ombelune…"},
    {"sleep": 0.6}, {"say": "PRET {base}"},
]
out_lock = threading.Lock()


def record(name, line):
    if RECORD:
        with open(os.path.join(RECORD, name), "a", encoding="utf-8") as f:
            f.write(line + "\n")


def say(line):
    with out_lock:
        sys.stdout.buffer.write(line.encode("utf-8") + b"\n")
        sys.stdout.buffer.flush()


PAGE = """<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>{title}</title>
<style>body{{font-family:sans-serif;background:#f4f6f8;color:#1f2937;margin:2rem}}
a,button{{display:block;margin:.4rem 0}}</style></head><body><h1>{title}</h1>{body}</body></html>"""

DASHBOARD = """
<p>Application de démonstration servie par le backend local.</p>
<a id="exterieur" href="https://example.com/">Site extérieur</a>
<a id="injoignable" href="https://injoignable.invalid/">Site injoignable</a>
<a id="courriel" href="mailto:contact@example.com">Courriel</a>
<a id="fichier" href="file:///etc/hostname">Fichier local</a>
<a id="page2" href="/page2/">Page 2</a>
<a id="nouvel-onglet" href="/page2/" target="_blank">Page 2 dans une nouvelle fenêtre</a>
<a id="facture" href="/fichiers/facture.pdf">Télécharger la facture</a>
<a id="manquant" href="/fichiers/absent.pdf">Téléchargement interrompu</a>
<a id="quitter" href="/quitter/">Page qui demande à quitter</a>
<button id="blob" onclick="ouvrirBlob()">Document (blob)</button>
<button id="vide" onclick="ouvrirVide()">Fenêtre vide</button>
<button id="blob-ferme" onclick="ouvrirBlobQuiSeFerme()">Document qui se ferme</button>
<script>
function ouvrirBlob() {
  const b = new Blob(['<!doctype html><title>Document blob</title><p>blob</p>'], {type: 'text/html'});
  return window.open(URL.createObjectURL(b), '_blank', 'left=40,top=50,width=300,height=200');
}
function ouvrirBlobQuiSeFerme() {
  const b = new Blob(['<!doctype html><title>Se ferme</title><script>setTimeout(function () {' +
                      ' window.close(); }, 1500);<\/script>'], {type: 'text/html'});
  return window.open(URL.createObjectURL(b));
}
function ouvrirVide() {
  const w = window.open('about:blank', '_blank');
  if (w) { w.document.write('<!doctype html><title>Fenêtre vide</title><p>écrit</p>'); w.document.close(); }
  return w;
}
</script>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_page(self, title, body, status=200):
        data = PAGE.format(title=html.escape(title), body=body).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        record("http.log", self.path)
        path = self.path.split("?")[0]
        if path == "/dashboard/":
            self.send_page("Tableau de bord", DASHBOARD)
        elif path.startswith("/clic/"):
            # The dashboard, with one of its links clicked as soon as the page has loaded.
            target = html.escape(path.split("/")[2])
            script = ("<script>addEventListener('load', function () {"
                      " document.getElementById('%s').click(); });</script>" % target)
            self.send_page("Clic", DASHBOARD + script)
        elif path == "/page2/":
            self.send_page("Page 2", "<p>Deuxième page.</p>")
        elif path == "/quitter/":
            self.send_page("Quitter", "<script>document.title = '__ombelune_quitter__';</script>")
        elif path == "/fichiers/facture.pdf":
            data = b"%PDF-1.4\n% facture de demonstration\n%%EOF\n"
            self.send_response(200)
            self.send_header("Content-Type", "application/pdf")
            self.send_header("Content-Disposition", 'attachment; filename="facture.pdf"')
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        elif path.startswith("/fichiers/"):
            # A download that breaks off: far fewer bytes than announced, then the connection ends.
            self.send_response(200)
            self.send_header("Content-Type", "application/pdf")
            self.send_header("Content-Disposition", 'attachment; filename="absent.pdf"')
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"%PDF-1.4\n")
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
        else:
            self.send_page("Introuvable", "<p>Page introuvable.</p>", 404)


def serve():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return "http://127.0.0.1:%d" % server.server_address[1]


def earlier_launches():
    if not RECORD:
        return 0
    try:
        with open(os.path.join(RECORD, "launch.log"), encoding="utf-8") as f:
            return len(f.read().splitlines()) - 1
    except FileNotFoundError:
        return 0


def run_script(base, actions):
    for action in actions:
        if "first_launch" in action:
            if earlier_launches() == 0:
                run_script(base, action["first_launch"])
        elif "say" in action:
            say(action["say"].replace("{base}", base))
        elif "raw" in action:
            with out_lock:
                sys.stdout.buffer.write(action["raw"].encode("latin-1"))
                sys.stdout.buffer.flush()
        elif "sleep" in action:
            time.sleep(action["sleep"])
        elif "exit" in action:
            sys.stdout.flush()
            os._exit(action["exit"])


def read_commands():
    ignore_arret = SCENARIO.get("ignore_arret", False)
    reply = SCENARIO.get("backup_reply", "SAUVEGARDE_OK")
    for raw in sys.stdin.buffer:
        line = raw.decode("utf-8", "replace").rstrip("\n")
        record("stdin.log", line)
        if line == "SAUVEGARDE" and reply:
            say(reply)
        elif line == "ARRET" and not ignore_arret:
            os._exit(0)
    record("stdin.log", "<EOF>")
    if ignore_arret:
        while True:
            time.sleep(3600)
    os._exit(0)


def main():
    record("launch.log", json.dumps({"argv": sys.argv, "cwd": os.getcwd(), "pid": os.getpid(),
                                     "ppid": os.getppid()}))
    base = serve()
    threading.Thread(target=run_script, args=(base, SCENARIO.get("script", DEMO_SCRIPT)),
                     daemon=True).start()
    read_commands()


if __name__ == "__main__":
    main()
