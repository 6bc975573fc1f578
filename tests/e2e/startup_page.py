"""What the embedded startup page shows, read through the engine's inspector (remote_page.py)."""
import errno
import os

from harness import wait_for

# The error panel's text, once the panel is on screen.
_SHOWN_ERROR = """(function () {
  var panel = document.getElementById('erreur');
  return panel && panel.getClientRects().length ?
      document.getElementById('message').textContent : null;
})()"""
# For a run of the program whose error text the test must know: the system's error text in
# the language the test reads it in.
ENV = {"LC_ALL": "C.UTF-8"}


def shown_errors(inspector):
    """The error texts on screen, one per page that shows one; [] at the test's limit."""
    return wait_for(lambda: [text for text in inspector.evaluate(_SHOWN_ERROR, 10) if text])


def missing_runtime_text(inst):
    """What the page shows when the resource folder has no runtime to launch."""
    program = os.path.join(inst.res, "python", "python.exe")
    return "Lanceur introuvable ou bloqué : %s : %s" % (program, os.strerror(errno.ENOENT))
