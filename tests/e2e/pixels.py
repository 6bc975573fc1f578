"""What a window shows, read as pixels: the startup page is the program's own and has no channel
to the test, so what reached it is read where a user reads it, on the screen."""
import os
import tempfile

from harness import Instance, run


class Picture:
    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def rgb(self, x, y):
        i = 3 * (y * self.width + x)
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def count(self, colour):
        """How many pixels `colour` (a predicate on r, g, b) accepts."""
        return sum(1 for i in range(0, len(self.data), 3)
                   if colour(self.data[i], self.data[i + 1], self.data[i + 2]))

    def widest(self, colour, top=0.0):
        """The widest horizontal extent (first to last pixel) of what `colour` accepts in one
        row, over the rows from `top` (a fraction of the height) down."""
        widest = 0
        for y in range(int(top * self.height), self.height):
            xs = [x for x in range(self.width) if colour(*self.rgb(x, y))]
            if xs:
                widest = max(widest, xs[-1] - xs[0] + 1)
        return widest


def capture(window):
    """The window as the screen shows it (from the root window, like Instance.screenshot)."""
    g = Instance.geometry(window)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "window.ppm")
        run("import", "-window", "root", "-crop",
            "%sx%s+%s+%s" % (g["WIDTH"], g["HEIGHT"], g["X"], g["Y"]), "+repage", "-depth", "8",
            path)
        with open(path, "rb") as f:
            raw = f.read()
    # P6, width, height, maximum value, one whitespace, then the pixels.
    fields, start = [], 0
    while len(fields) < 4:
        while raw[start:start + 1].isspace():
            start += 1
        end = start
        while not raw[end:end + 1].isspace():
            end += 1
        fields.append(raw[start:end])
        start = end
    width, height = int(fields[1]), int(fields[2])
    return Picture(width, height, raw[start + 1:start + 1 + 3 * width * height])
