# LibreOffice Calc for one workbook operation: starts a headless soffice of its own (own user
# profile, so it never reaches a LibreOffice the user has open), talks to it over UNO and
# answers one JSON request per line on stdin with one JSON line on stdout. Ends soffice when
# told to close or when stdin ends.
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def reply(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def fail(kind, text):
    reply(ok=False, error=kind, text=text)


try:
    import uno
    from com.sun.star.beans import PropertyValue
    from com.sun.star.sheet.CellFlags import VALUE, DATETIME, STRING, ANNOTATION, FORMULA
except Exception as e:  # python3-uno is missing
    fail("program", "LibreOffice's Python bridge is missing: %s" % e)
    sys.exit(1)

XLS_FILTER = "MS Excel 97"
START_SECONDS = 90


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def find_soffice():
    for name in ("soffice", "libreoffice"):
        path = shutil.which(name)
        if path:
            return path
    for path in ("/usr/lib/libreoffice/program/soffice", "/opt/libreoffice/program/soffice"):
        if os.access(path, os.X_OK):
            return path
    return None


def end_with_parent():
    # soffice must not outlive us if the program is killed.
    try:
        import ctypes
        ctypes.CDLL("libc.so.6").prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except Exception:
        pass


class Calc:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="fennark-calc-")
        self.proc = None
        self.desktop = None
        self.doc = None
        self.sheet = None
        self.path = None

    def start(self):
        soffice = find_soffice()
        if not soffice:
            raise LookupError("soffice not found")
        pipe = "fennark-calc-%d" % os.getpid()
        self.proc = subprocess.Popen(
            [soffice, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
             "--nolockcheck", "-env:UserInstallation=" + uno.systemPathToFileUrl(self.profile),
             "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=end_with_parent)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + START_SECONDS
        while True:
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                if self.proc.poll() is not None:
                    raise RuntimeError("soffice ended with code %d" % self.proc.returncode)
                if time.monotonic() > deadline:
                    raise RuntimeError("soffice did not answer")
                time.sleep(0.05)
        self.desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)

    def open(self, path):
        self.path = os.path.abspath(path)
        if not os.path.isfile(self.path):
            raise FileNotFoundError(self.path)
        doc = self.desktop.loadComponentFromURL(
            uno.systemPathToFileUrl(self.path), "_blank", 0,
            (prop("Hidden", True), prop("FilterName", XLS_FILTER), prop("UpdateDocMode", 0)))
        if doc is None or not doc.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
            if doc is not None:
                doc.close(True)
            raise ValueError("not an Excel 97-2003 workbook")
        self.doc = doc
        self.sheet = doc.Sheets.getByIndex(0)

    def rows(self):
        # Rows from 1 to the last one that holds anything (formatting alone does not count).
        cursor = self.sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        end = cursor.RangeAddress.EndRow
        if end == 0:
            first = self.sheet.getCellRangeByPosition(0, 0, cursor.RangeAddress.EndColumn, 0)
            if all(v == "" for v in first.getDataArray()[0]):
                return 0
        return end + 1

    def read(self, row, col, nrows, ncols):
        block = self.sheet.getCellRangeByPosition(col, row, col + ncols - 1, row + nrows - 1)
        out = []
        for line in block.getDataArray():
            cells = []
            for v in line:
                if v is None:
                    cells.append({"error": True})
                elif isinstance(v, str):
                    cells.append(v if v != "" else None)
                else:
                    cells.append(float(v))
            out.append(cells)
        return out

    def write(self, row, col, cells):
        width = len(cells[0])
        data = tuple(tuple("" if v is None else v for v in line) for line in cells)
        self.sheet.getCellRangeByPosition(col, row, col + width - 1, row + len(cells) - 1).setDataArray(data)

    def clear(self, row):
        cursor = self.sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        end_row, end_col = cursor.RangeAddress.EndRow, cursor.RangeAddress.EndColumn
        if end_row >= row:
            self.sheet.getCellRangeByPosition(0, row, end_col, end_row).clearContents(
                VALUE | DATETIME | STRING | ANNOTATION | FORMULA)

    def save(self):
        # Into a temporary file beside the workbook, which then takes its place.
        folder = os.path.dirname(self.path)
        fd, temp = tempfile.mkstemp(prefix="." + os.path.basename(self.path) + ".fennark-save-", dir=folder)
        os.close(fd)
        try:
            self.doc.storeToURL(uno.systemPathToFileUrl(temp),
                                (prop("FilterName", XLS_FILTER), prop("Overwrite", True)))
            try:
                os.chmod(temp, os.stat(self.path).st_mode & 0o7777)
            except OSError:
                pass
            with open(temp, "rb") as f:
                os.fsync(f.fileno())
            os.replace(temp, self.path)
            dirfd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
            try:
                os.fsync(dirfd)
            finally:
                os.close(dirfd)
        except BaseException:
            if os.path.exists(temp):
                os.unlink(temp)
            raise

    def close(self):
        try:
            if self.doc is not None:
                self.doc.close(True)
        except Exception:
            pass
        self.doc = None
        try:
            if self.desktop is not None:
                self.desktop.terminate()
        except Exception:
            pass  # the bridge goes down with soffice
        if self.proc is not None:
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def main():
    sys.stdin = open(sys.stdin.fileno(), "r", encoding="utf-8", newline="\n")
    calc = Calc()
    try:
        calc.start()
    except Exception as e:
        calc.close()
        fail("program", "LibreOffice Calc could not be started: %s" % e)
        return 1
    reply(ok=True)
    try:
        for line in sys.stdin:
            request = json.loads(line)
            op = request.get("op")
            if op == "close":
                break
            try:
                if op == "open":
                    calc.open(request["path"])
                    reply(ok=True)
                elif op == "rows":
                    reply(ok=True, rows=calc.rows())
                elif op == "read":
                    reply(ok=True, cells=calc.read(request["row"], request["col"],
                                                   request["rows"], request["cols"]))
                elif op == "write":
                    calc.write(request["row"], request["col"], request["cells"])
                    reply(ok=True)
                elif op == "clear":
                    calc.clear(request["row"])
                    reply(ok=True)
                elif op == "save":
                    calc.save()
                    reply(ok=True)
                else:
                    fail("request", "unknown request %r" % op)
            except Exception as e:
                fail("workbook" if op == "open" else "call", "%s: %s" % (type(e).__name__, e))
    finally:
        calc.close()
        reply(ok=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
