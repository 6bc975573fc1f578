#!/usr/bin/env python3
"""Side-by-side pictures of the startup page as it is now and as it was at an earlier revision,
frozen at the same moments of its animations, with the difference measured.

usage: page_look.py BUILD_DIR REVISION [OUTPUT_DIR]
BUILD_DIR holds bench/startup_program (a build with -DOMBELUNE_BENCH=ON); REVISION is a git
revision whose startup_page/ is the "before". Needs a display without a window manager.

Each picture shows one state (the connection panel with a step, the launch-failure panel, the
closing panel) at one moment: every animation of the page is paused at the same time on its own
clock (the Web Animations API), the bar at the same width and the feature line half-way through
its fade-in. Three pictures per moment: before (the old page with the engine's default
renderer), before-cpu (the old page, drawn on the CPU) and after (this page with the renderer
the program chooses). Prints, for each pair, the largest difference of a colour channel, the
mean difference and how many pixels differ by more than 8 levels; writes the three side by side
into OUTPUT_DIR (default artifacts/page-look)."""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import proctree  # noqa: E402

MOMENTS_MS = [2500, 3725, 5310, 7777, 10120, 13333, 17050]
FADE_MS = 200  # the feature line's moment: half-way through its fade-in
SETTLE_SECONDS = 2.5

STATES = {
    "startup": "fermeture(''); etape('Démarrage de la base de données…');"
               "document.getElementById('remplissage').style.width = '43.50%';"
               "document.getElementById('pourcent').textContent = '43 %';"
               "var c = document.getElementById('capacite');"
               "c.textContent = 'Stocks, achats et fournisseurs'; c.classList.remove('visible');"
               "void c.offsetWidth; c.classList.add('visible');",
    "failure": "erreur('Lanceur introuvable ou bloqué : python/python.exe introuvable');",
    "closing": "fermeture('');",
}

FREEZE = ("document.getAnimations().forEach(function (a) { a.pause();"
          " var target = a.effect && a.effect.target;"
          " a.currentTime = target && target.id === 'capacite' ? %d : %d; });")


def run(*argv):
    return subprocess.run(list(argv), capture_output=True, text=True)


def picture(build, state, moment, path, env):
    script = STATES[state] + FREEZE % (FADE_MS, moment)
    proc = subprocess.Popen([os.path.join(build, "bench", "startup_program"), script],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        deadline = time.monotonic() + 30
        window = None
        while time.monotonic() < deadline and not window:
            found = run("xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)).stdout
            window = found.split()[0] if found.split() else None
            time.sleep(0.1)
        if not window:
            return False
        time.sleep(SETTLE_SECONDS)
        out = run("xdotool", "getwindowgeometry", "--shell", window).stdout
        g = dict(line.split("=", 1) for line in out.split())
        run("import", "-window", "root", path)
        run("convert", path, "-crop", "%sx%s+%s+%s" % (g["WIDTH"], g["HEIGHT"], g["X"], g["Y"]),
            "+repage", path)
        return True
    finally:
        for pid in proctree.descendants(proc.pid):
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        proc.wait()


def compare(a, b):
    diff = run("convert", a, b, "-compose", "difference", "-composite", "-format",
               "%[fx:maxima*255] %[fx:mean*255]", "info:").stdout.split()
    count = run("compare", "-metric", "AE", "-fuzz", "3.2%", a, b, "null:").stderr.strip()
    return "largest %3.0f, mean %.2f, pixels > 8 levels %s" % (float(diff[0]), float(diff[1]),
                                                                count)


def main():
    build, revision = sys.argv[1], sys.argv[2]
    output = sys.argv[3] if len(sys.argv) > 3 else os.path.join(ROOT, "artifacts", "page-look")
    os.makedirs(output, exist_ok=True)
    old = tempfile.mkdtemp(prefix="omb-page-")
    archive = subprocess.run(["git", "-C", ROOT, "archive", revision, "startup_page"],
                             check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", old], input=archive, check=True)
    base = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent", NO_AT_BRIDGE="1",
                https_proxy="http://127.0.0.1:9", HTTPS_PROXY="http://127.0.0.1:9")
    variants = [
        ("before", dict(base, OMB_BENCH_PAGE_DIR=os.path.join(old, "startup_page"),
                        OMBELUNE_RENDERER="gpu")),
        ("before-cpu", dict(base, OMB_BENCH_PAGE_DIR=os.path.join(old, "startup_page"),
                            OMBELUNE_RENDERER="cpu")),
        ("after", base),
    ]
    for state in STATES:
        for moment in MOMENTS_MS:
            paths = {}
            for name, env in variants:
                path = os.path.join(output, "%s-%05d-%s.png" % (state, moment, name))
                if picture(build, state, moment, path, env):
                    paths[name] = path
            if len(paths) < 3:
                print("%s at %d ms: a picture is missing" % (state, moment))
                continue
            run("convert", paths["before"], paths["before-cpu"], paths["after"], "+append",
                os.path.join(output, "%s-%05d-side-by-side.png" % (state, moment)))
            print("%-8s %5d ms  after vs before-cpu: %s   after vs before: %s"
                  % (state, moment, compare(paths["after"], paths["before-cpu"]),
                     compare(paths["after"], paths["before"])))


if __name__ == "__main__":
    main()
