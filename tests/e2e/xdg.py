"""A recording default handler for URLs and files, installed in a run's own XDG folders."""
import os
import stat

SCHEMES = ["http", "https", "mailto", "tel", "whatsapp", "ftp", "file"]
TYPES = ["application/pdf", "text/plain", "application/octet-stream"]


def install_recorder(inst):
    """Every URL or file the program hands to the system lands in inst.record/opened.log."""
    recorder = os.path.join(inst.root, "recorder.sh")
    log = os.path.join(inst.record, "opened.log")
    with open(recorder, "w") as f:
        f.write('#!/bin/sh\nfor a in "$@"; do printf \'%%s\\n\' "$a" >> "%s"; done\n' % log)
    os.chmod(recorder, stat.S_IRWXU)
    apps = os.path.join(inst.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    mimes = ["x-scheme-handler/%s" % s for s in SCHEMES] + TYPES
    with open(os.path.join(apps, "omb-recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\n"
                "MimeType=%s;\nNoDisplay=true\n" % (recorder, ";".join(mimes)))
    with open(os.path.join(inst.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n")
        for m in mimes:
            f.write("%s=omb-recorder.desktop\n" % m)
    # Our folders first: the user's mimeapps.list above decides over the machine's handlers, and
    # the system folders stay for GSettings schemas.
    inst.env["XDG_DATA_DIRS"] = inst.env["XDG_DATA_HOME"] + ":/usr/local/share:/usr/share"
    return log


def opened(log):
    try:
        with open(log) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []
