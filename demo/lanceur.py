#!/usr/bin/env python3
"""Stand-in backend: speaks the shell's line protocol and serves a small web application.

Run by the shell as: python.exe runtime/lanceur.py demarrer
Environment (used by the tests; the demo needs none):
  OMB_STANDIN_RECORD    folder where launch.log, stdin.log, http.log (request paths),
                        http-times.log ("<monotonic seconds> <path>") and said-times.log
                        ("<monotonic seconds> <line>", once each line was written) are written
  OMB_STANDIN_SCENARIO  JSON: {"script": [actions], "ignore_arret": bool,
                        "backup_reply": "SAUVEGARDE_OK" | "SAUVEGARDE_ECHEC" | null,
                        "backup_hold": NAME, "backup_flood": N, "popup_close_hold": NAME,
                        "probe": bool}
  actions: {"say": "LINE"} ({base} is the web application's address), {"sleep": seconds},
           {"raw": "bytes as latin-1"}, {"exit": code}, {"hold": NAME},
           {"flood": N} (N "ETAPE" lines),
           {"served": PATH} (waits until the web application has served that path),
           {"first_launch": [actions]} (only when no earlier launch was recorded)

"backup_flood" writes N "ETAPE" lines before the answer to SAUVEGARDE. GET /occupe/ is a page
that becomes busy for good once it has fetched /occupee; GET /vers-fichier/ redirects to a file:
address.
A hold keeps a state until the test releases it by creating RECORD/released/NAME: the action
"hold" pauses the script, "backup_hold" the answer to SAUVEGARDE, "popup_close_hold" the
self-closing pop-up, and GET /hold/NAME answers only then. "probe" adds a script to every page
that reports the page's state (focus, quit overlay, progress card, the desktop global) as
GET /etat/<document's time origin>/<n>?<json>, and has the blob pop-up report its desktop global
as GET /bureau?<json>.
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
served = set()
served_changed = threading.Condition()


def wait_released(name):
    """Returns once the test has released `name`; the test ends the process otherwise."""
    path = os.path.join(RECORD or ".", "released", os.path.basename(name))
    while not os.path.exists(path):
        time.sleep(0.05)


def record(name, line):
    if RECORD:
        with open(os.path.join(RECORD, name), "a", encoding="utf-8") as f:
            f.write(line + "\n")


def say(line):
    with out_lock:
        sys.stdout.buffer.write(line.encode("utf-8") + b"\n")
        sys.stdout.buffer.flush()
        record("said-times.log", "%.6f %s" % (time.monotonic(), line))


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
  // With the probe, the pop-up reports what the program gave it as /bureau?<json>.
  const rapport = __SONDE__ ? '<script>fetch(' + JSON.stringify(location.origin + '/bureau?') +
      ' + encodeURIComponent(JSON.stringify(window.__OMBELUNE_DESKTOP__ || null)));<\/script>' : '';
  const b = new Blob(['<!doctype html><title>Document blob</title><p>blob</p>' + rapport],
                     {type: 'text/html'});
  return window.open(URL.createObjectURL(b), '_blank', 'left=40,top=50,width=300,height=200');
}
function ouvrirBlobQuiSeFerme() {
  // A test holds the pop-up open until it has seen it; the demo closes it after a moment.
  const attente = __FERMETURE_POPUP__;
  const fermer = attente ?
      'fetch(' + JSON.stringify(location.origin + '/hold/' + attente) + ').then(function () {' +
      ' window.close(); });' :
      'setTimeout(function () { window.close(); }, 1500);';
  const b = new Blob(['<!doctype html><title>Se ferme</title><script>' + fermer + '<\/script>'],
                     {type: 'text/html'});
  return window.open(URL.createObjectURL(b));
}
function ouvrirVide() {
  const w = window.open('about:blank', '_blank');
  if (w) { w.document.write('<!doctype html><title>Fenêtre vide</title><p>écrit</p>'); w.document.close(); }
  return w;
}
</script>
""".replace("__FERMETURE_POPUP__", json.dumps(SCENARIO.get("popup_close_hold"))).replace(
    "__SONDE__", json.dumps(bool(SCENARIO.get("probe"))))

# Reports each change of what a test needs to see and cannot read from outside: whether the page
# has the keyboard, the focused element, the quit overlay and whether its entrance is over, the
# progress card's texts. Numbered within the document, and the document by the time it began,
# since the requests may arrive out of order.
PROBE = """<script>(function () {
  var n = 0, dernier = '';
  function etat() {
    var actif = document.activeElement, quitter = document.getElementById('omb-quitter'),
        carte = document.getElementById('omb-maj');
    function texte(s) { var e = carte.querySelector(s); return e ? e.textContent : ''; }
    return JSON.stringify({
      clavier: document.hasFocus(),
      actif: actif && actif !== document.body ? String(actif.className || actif.tagName) : '',
      quitter: quitter ? (quitter.className || 'ouvert') : '',
      calme: document.getAnimations().every(function (a) {
        return a.playState !== 'running' || a.effect.getComputedTiming().iterations === Infinity;
      }),
      carte: carte ? [texte('[data-t]'), texte('[data-d]')] : null,
      bureau: window.__OMBELUNE_DESKTOP__ ? {
        globale: window.__OMBELUNE_DESKTOP__,
        figee: Object.isFrozen(window.__OMBELUNE_DESKTOP__),
        classe: document.documentElement.classList.contains('app-windows')
      } : null
    });
  }
  function regarder() {
    var e = etat();
    if (e === dernier) { return; }
    dernier = e;
    n += 1;
    // A report that a stopped load took with it goes again at the next look.
    fetch('/etat/' + performance.timeOrigin + '/' + n + '?' + encodeURIComponent(e))
        .catch(function () { if (dernier === e) { dernier = ''; } });
  }
  setInterval(regarder, 50);
  regarder();
})();</script>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_page(self, title, body, status=200):
        if SCENARIO.get("probe"):
            body += PROBE
        data = PAGE.format(title=html.escape(title), body=body).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_text(self, status, text):
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        record("http-times.log", "%.6f %s" % (time.monotonic(), self.path))
        record("http.log", self.path)
        path = self.path.split("?")[0]
        with served_changed:
            served.add(path)
            served_changed.notify_all()
        if path.startswith(("/etat/", "/clique/", "/bureau")):
            self.send_text(200, "")
        elif path.startswith("/hold/"):
            wait_released(path[len("/hold/"):])
            self.send_text(200, "ok")
        elif path == "/dashboard/":
            self.send_page("Tableau de bord", DASHBOARD)
        elif path.startswith("/clic/"):
            # The dashboard, with one of its links clicked as soon as the page has loaded; the
            # click is then reported as GET /clique/<id>. The report is sent again when it fails:
            # a blocked navigation stops every load of the page, a report in flight included.
            target = html.escape(path.split("/")[2])
            script = ("<script>function signaler(u) { fetch(u).catch(function () {"
                      " setTimeout(function () { signaler(u); }, 50); }); }"
                      " addEventListener('load', function () {"
                      " document.getElementById('%s').click(); signaler('/clique/%s'); });"
                      "</script>" % (target, target))
            self.send_page("Clic", DASHBOARD + script)
        elif path == "/occupe/":
            # Busy for good once the test has been told so: a page that never answers.
            self.send_page("Occupée", "<script>var x = new XMLHttpRequest();"
                           " x.open('GET', '/occupee', false); x.send(); for (;;) {}</script>")
        elif path == "/vers-fichier/":
            self.send_response(302)
            self.send_header("Location", "file:///etc/hostname")
            self.send_header("Content-Length", "0")
            self.end_headers()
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


def flood(count):
    for i in range(count):
        say("ETAPE %d" % i)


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
        elif "flood" in action:
            flood(action["flood"])
        elif "sleep" in action:
            time.sleep(action["sleep"])
        elif "hold" in action:
            wait_released(action["hold"])
        elif "served" in action:
            with served_changed:
                served_changed.wait_for(lambda: action["served"] in served)
        elif "exit" in action:
            sys.stdout.flush()
            os._exit(action["exit"])


def answer_backup_when_released(hold, reply):
    wait_released(hold)
    say(reply)


def read_commands():
    ignore_arret = SCENARIO.get("ignore_arret", False)
    reply = SCENARIO.get("backup_reply", "SAUVEGARDE_OK")
    for raw in sys.stdin.buffer:
        line = raw.decode("utf-8", "replace").rstrip("\n")
        record("stdin.log", line)
        if line == "SAUVEGARDE" and reply and SCENARIO.get("backup_hold"):
            # On a thread of its own, so that a held answer does not keep ARRET from being read.
            threading.Thread(target=answer_backup_when_released,
                             args=(SCENARIO["backup_hold"], reply), daemon=True).start()
        elif line == "SAUVEGARDE" and reply:
            flood(SCENARIO.get("backup_flood", 0))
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
                                     "ppid": os.getppid(), "env": dict(os.environ)}))
    base = serve()
    threading.Thread(target=run_script, args=(base, SCENARIO.get("script", DEMO_SCRIPT)),
                     daemon=True).start()
    read_commands()


if __name__ == "__main__":
    main()
