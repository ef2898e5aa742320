"""The position file on FAT cards mounted by a Linux kernel's own vfat, as
the camera mounts its card: tools/card-vm boots a Debian kernel in qemu
with the card images and runs this build's store_round (the bar's load,
store and save without a window) on them. The images are then read here,
with mtools and fsck.fat. (The bar's window does not run in the guest:
there is no display there, and its save is store_round's code.)

The store's rules: what is kept, the rename, owner and mode where the
mount gives them, a full card, a read-only card, files as editors save
them, what cut saves left, two stores at once.

Power cuts: qemu killed at chosen moments of a save (held there by strace
in the guest) and at random moments of a run of saves. After each cut the
table must be the old one or the new one, line for line, a save that had
ended must not be undone, and the file system must be clean or repairable
by fsck.fat without losing the table. CUTS (default 20) sets the number of
random cuts, SEED their seed, WORKERS the guests at once; each worker keeps
its card from cut to cut, as a camera does."""
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import threading
import time
import unittest

from helpers import table, temp_folder
from xsession import TOOLS

PROJECT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CARD_VM = os.path.join(PROJECT, "tools", "card-vm")
STORE = os.path.join(TOOLS, "store_round")
CUTS = int(os.environ.get("CUTS", "20"))
# Guests at once: a quarter of the processors, so that the rest of the
# suite keeps its pace; the campaign (bench/power-cuts) takes half.
WORKERS = int(os.environ.get("WORKERS", max(1, min(8, len(os.sched_getaffinity(0)) // 4))))
TEMP = ".lensrail-save~9c4e"
LOCK = ".lensrail-lock"
OLD = [10, 20, 30, 40, 50, 60]
# What fsck.fat says after any cut of a mounted card, and is no damage: the
# dirty flag (also in FAT32's boot sector, byte 65, which its backup does
# not have), and FAT32's count of free clusters, which is only a hint.
BENIGN = re.compile(r"^\s*(fsck\.fat |.*: \d+ files, |Dirty bit is set|Automatically removing dirty "
                    r"bit|There are differences between boot sector and its backup|This is "
                    r"mostly harmless|  65:01/00$|  Not automatically fixing this|Free cluster "
                    r"summary wrong|  Auto-correcting|Leaving filesystem unchanged|$)")


# A card as cameras have them, FAT32 of 32 KiB clusters (a sparse image of
# 4 GiB); and one small enough to fill, FAT16 of 2 KiB clusters.
CAMERA = {"fat": "32", "size_mb": 4096, "cluster_sectors": 64}
FULL = {"fat": "16", "size_mb": 16, "cluster_sectors": 4}


def mtools(*argv, **kwargs):
    return subprocess.run(list(argv), check=True, capture_output=True, **kwargs).stdout


class Card:
    """A FAT image in folder: FAT32 of 64 MiB, or what fat and size say."""

    def __init__(self, folder, name, fat="32", size_mb=64, cluster_sectors=None):
        self.image = os.path.join(folder, name)
        self.scratch = os.path.join(folder, name + ".file")
        argv = ["mkfs.vfat", "-F", fat, "-C", self.image, str(size_mb * 1024)]
        if cluster_sectors:
            argv[1:1] = ["-s", str(cluster_sectors)]
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def put(self, path, data):
        """A file (bytes) or, for data None, a folder; its folders first."""
        parts = path.split("/")
        for i in range(1, len(parts)):
            folder = "/".join(parts[:i])
            if folder not in self.names(os.path.dirname(folder)):
                mtools("mmd", "-i", self.image, "::/" + folder)
        if data is None:
            mtools("mmd", "-i", self.image, "::/" + path)
            return
        with open(self.scratch, "wb") as f:
            f.write(data)
        mtools("mcopy", "-o", "-i", self.image, self.scratch, "::/" + path)
        os.unlink(self.scratch)

    def read(self, path):
        """A file's bytes, or None when it is not there."""
        p = subprocess.run(["mtype", "-i", self.image, "::/" + path], capture_output=True)
        return p.stdout if p.returncode == 0 else None

    def names(self, folder=""):
        """The names in a folder of the card."""
        out = mtools("mdir", "-i", self.image, "-b", "-a", "::/" + folder).decode()
        return {line.rstrip("/").rsplit("/", 1)[-1] for line in out.splitlines() if line}

    def fill(self):
        """Takes the rest of the card with the file "filler"."""
        info = mtools("mdir", "-i", self.image, "::/").decode()
        free = int(re.search(r"([\d ]+) bytes free", info).group(1).replace(" ", ""))
        self.put("filler", b"x" * free)

    def findings(self):
        """What fsck.fat -n finds beyond what every cut leaves."""
        out = subprocess.run(["fsck.fat", "-n", self.image], capture_output=True, text=True)
        return [l for l in (out.stdout + out.stderr).splitlines() if not BENIGN.match(l)]

    def repair(self):
        subprocess.run(["fsck.fat", "-a", "-w", self.image], capture_output=True)
        # What it saved of lost clusters.
        for name in self.names():
            if re.match(r"FSCK\d+\.REC$", name):
                mtools("mdel", "-i", self.image, "::/" + name)


def vm(cards, command, cut_after=None, cut_on=None, timeout=240):
    """Runs command (a shell text) in the guest with the cards (Card, or
    (Card, mount options)); returns its status and its lines."""
    argv = [CARD_VM, "run", "--timeout", str(timeout)]
    for c in cards:
        card, options = c if isinstance(c, tuple) else (c, "rw")
        argv += ["--card", "%s:%s" % (card.image, options)]
    if cut_after is not None:
        argv += ["--cut-after", str(cut_after)]
    if cut_on is not None:
        argv += ["--cut-on", cut_on]
    p = subprocess.run(argv + ["--", "sh", "-c", command], capture_output=True, text=True,
                       timeout=timeout + 60)
    return p.returncode, p.stdout.splitlines()


def stored(values, slot, lens):
    new = list(values)
    new[slot] = lens
    return table(new).encode()


class StoreCases(unittest.TestCase):
    """One boot with four cards; the cases run one after the other in it."""

    def test_on_the_kernels_vfat(self):
        folder = temp_folder(self)
        card = Card(folder, "card.img")
        card.put("plain/af.txt", table(OLD).encode())
        card.put("kept/af.txt", table(OLD + [70, 80]).encode())
        card.put("left/af.txt", table(OLD).encode())
        card.put("left/" + TEMP, b"9\n")
        card.put("left/%s.99999" % TEMP, b"9\n")  # a process that is not there
        card.put("long/" + "n" * 249, table(OLD).encode())
        card.put("long/" + "m" * 254, table(OLD).encode())
        card.put("edit/bom.txt", b"\xef\xbb\xbf" + table(OLD).encode())
        card.put("edit/cr.txt", table(OLD + [70]).replace("\n", "\r").encode())
        card.put("edit/utf16.txt", table(OLD).encode("utf-16"))
        card.put("dir/af.txt", None)
        # A full card of 2 KiB clusters: a table of the same length, one
        # that fills its cluster and would grow past it, and a new one.
        full = Card(folder, "full.img", **FULL)
        full.put("af.txt", table([1000] * 6).encode())
        grows = table(OLD) + "7\n" * ((2048 - len(table(OLD))) // 2)
        full.put("grows.txt", grows.encode())
        full.fill()
        ro = Card(folder, "ro.img", fat="16", size_mb=16)
        ro.put("af.txt", table(OLD).encode())
        owned = Card(folder, "owned.img", fat="16", size_mb=16)
        owned.put("af.txt", table(OLD).encode())
        # Two stores at once: each round a table, and the lens of both.
        rng = random.Random(int(os.environ.get("SEED", time.time_ns() % 1000000)))
        rounds = [([rng.randrange(-100000, 100000) for _ in range(6)],
                   rng.randrange(-100000, 100000)) for _ in range(20)]
        script = os.path.join(folder, "cases.sh")
        with open(script, "w") as f:
            f.write("""
s=%(store)s
c=/mnt/card1
run_case() { echo "== $1"; shift; "$@"; }
run_case plain $s 6 $c/plain/af.txt 2:5555
run_case kept $s 4 $c/kept/af.txt 2:5555
run_case left $s 6 $c/left/af.txt 2:5555
cd $c/long
run_case long249 $s 6 %(n249)s 2:5555
run_case long254 $s 6 %(m254)s 2:5555
run_case new254 $s 6 %(o254)s 2:5555
cd /mnt
run_case bom $s 6 $c/edit/bom.txt 2:5555
run_case cr $s 6 $c/edit/cr.txt 2:5555
run_case utf16 $s 6 $c/edit/utf16.txt 2:5555
run_case dir $s 6 $c/dir/af.txt 2:5555
run_case full $s 6 /mnt/card2/af.txt 2:5555
run_case grows $s 6 /mnt/card2/grows.txt 2:5555
run_case fullnew $s 6 /mnt/card2/new.txt 2:5555
run_case ro $s 6 /mnt/card3/af.txt 2:5555
run_case owner $s 6 /mnt/card4/af.txt 2:5555
ls -ln /mnt/card4/af.txt
run_case other setpriv --reuid=2000 --regid=2000 --clear-groups $s 6 /mnt/card4/af.txt 3:7
run_case user setpriv --reuid=1000 --regid=1000 --clear-groups $s 6 /mnt/card4/af.txt 4:8
mkdir $c/twice
while read -r old lens; do
  echo "$old" | tr , '\\n' > $c/twice/af.txt
  $s 6 $c/twice/af.txt 1:$lens > /dev/null & $s 4 $c/twice/af.txt 3:$lens > /dev/null
  wait
  echo "round: $(tr '\\n' ' ' < $c/twice/af.txt) left: $(ls -A $c/twice | tr '\\n' ' ')"
done < %(rounds)s
""" % {"store": STORE, "n249": "n" * 249, "m254": "m" * 254, "o254": "o" * 254,
                "rounds": os.path.join(folder, "rounds")})
        with open(os.path.join(folder, "rounds"), "w") as f:
            for old, lens in rounds:
                f.write("%s %d\n" % (",".join(map(str, old)), lens))
        status, lines = vm([card, full, (ro, "ro"), (owned, "uid=1000,gid=1000,fmask=0133")],
                           "sh " + script)
        self.assertEqual(status, 0, lines)
        out = {}
        for line in lines:
            if line.startswith("== "):
                name = line[3:]
                out[name] = []
            elif not line.startswith("round: "):
                out[name].append(line)
        new = stored(OLD, 1, 5555)

        def said(case, line):
            self.assertIn(line, out[case], case)

        def saved(case):
            self.assertIn("saved 2:5555", out[case], case)
            self.assertFalse([l for l in out[case] if l.startswith("Positions")], case)

        longs = {"n" * 249, "m" * 254, "o" * 254}
        for case, path, after in [("plain", "plain/af.txt", new),
                                  ("kept", "kept/af.txt", stored(OLD + [70, 80], 1, 5555)),
                                  ("left", "left/af.txt", new),
                                  ("long249", "long/" + "n" * 249, new),
                                  ("long254", "long/" + "m" * 254, new),
                                  ("new254", "long/" + "o" * 254, stored([1000] * 6, 1, 5555)),
                                  ("bom", "edit/bom.txt", b"\xef\xbb\xbf" + new),
                                  ("cr", "edit/cr.txt", new + b"70\r")]:
            with self.subTest(case):
                saved(case)
                self.assertEqual(card.read(path), after)
                folder_of, name = path.split("/")
                names = {"long": longs, "edit": {"bom.txt", "cr.txt", "utf16.txt"}}
                self.assertEqual(card.names(folder_of) - {LOCK}, names.get(folder_of, {name}))
        with self.subTest("files that are no table, or no file"):
            said("utf16", "Positions not loaded from /mnt/card1/edit/utf16.txt: "
                          "not a text file (it holds NUL bytes)")
            said("utf16", "Positions not saved to /mnt/card1/edit/utf16.txt: "
                          "not a text file (it holds NUL bytes)")
            self.assertEqual(card.read("edit/utf16.txt"), table(OLD).encode("utf-16"))
            said("dir", "Positions not saved to /mnt/card1/dir/af.txt: Is a directory")
            self.assertEqual(card.names("dir"), {"af.txt"})  # and no lock file
        with self.subTest("a full card"):
            saved("full")
            self.assertEqual(full.read("af.txt"), stored([1000] * 6, 1, 5555))
            said("grows", "Positions not saved to /mnt/card2/grows.txt: No space left on device")
            self.assertEqual(full.read("grows.txt"), grows.encode())
            said("fullnew", "Positions not saved to /mnt/card2/new.txt: No space left on device")
            self.assertEqual(full.names() - {LOCK}, {"af.txt", "grows.txt", "filler"})
        with self.subTest("a read-only card"):
            said("ro", "5 60 60")  # loaded
            said("ro", "Positions not saved to /mnt/card3/af.txt: Read-only file system")
            self.assertEqual(ro.read("af.txt"), table(OLD).encode())
        with self.subTest("owner and mode from the mount"):
            saved("owner")
            self.assertTrue(out["owner"][-1].startswith("-rw-r--r-- 1 1000 1000 "), out["owner"])
            said("other", "Positions not saved to /mnt/card4/af.txt: Permission denied")
            self.assertIn("saved 4:8", out["user"])
            self.assertEqual(owned.read("af.txt"), table([10, 5555, 30, 8, 50, 60]).encode())
        with self.subTest("two stores at once"):
            results = [l for l in lines if l.startswith("round: ")]
            self.assertEqual(len(results), len(rounds))
            for (old, lens), line in zip(rounds, results):
                found, left = line[7:].split(" left: ")
                ways = [[lens] + old[1:], old[:2] + [lens] + old[3:],
                        [lens, old[1], lens] + old[3:]]
                self.assertIn(found.split(), [[str(v) for v in w] for w in ways], line)
                self.assertEqual(left.split(), [LOCK, "af.txt"], line)
        for c in (card, full, ro, owned):
            self.assertEqual(c.findings(), [], c.image)


class Tally:
    """The figures of a run of cuts."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {"cuts": 0, "old": 0, "new": 0, "mixed": 0, "needing repair": 0, "lost": 0,
                       "leftover": 0, "ended before the cut": 0}
        self.repairs = set()

    def add(self, **counts):
        with self.lock:
            for k, v in counts.items():
                self.counts[k] += v

    def line(self):
        text = ", ".join("%s %d" % kv for kv in self.counts.items())
        if self.repairs:
            text += "; fsck.fat found: " + " | ".join(sorted(self.repairs))
        return text


class PowerCuts(unittest.TestCase):
    def check_cut(self, card, tables, ended, tally, where):
        """The table after a cut: tables[k] is the file after k saves of the
        run, `ended` how many said they had ended. Returns the index of the
        table found."""
        found = card.read("af.txt")
        findings = card.findings()
        if found is None or found not in tables[ended:]:
            kind = "mixed" if found and found not in tables else "lost"
            tally.add(**{kind: 1})
            self.fail("%s: %s: %r (saves ended: %d of %d; fsck.fat: %s)"
                      % (where, kind, found, ended, len(tables) - 1, findings))
        if findings:
            tally.add(**{"needing repair": 1})
            with tally.lock:
                tally.repairs.update(re.sub(r"\d+", "N", f.strip()) for f in findings)
            card.repair()
            self.assertEqual(card.findings(), [], where)
            self.assertEqual(card.read("af.txt"), found, where + ": the repair changed the table")
        index = tables.index(found, ended)
        left = card.names() - {"af.txt", LOCK, "filler"}
        self.assertLessEqual(left, {TEMP}, where)
        tally.add(leftover=len(left))
        return index

    def test_at_chosen_moments(self):
        """Each held by strace in the guest at one point of a store of 5555
        on button 2, and cut there."""
        folder = temp_folder(self)
        # Long, so that the cut falls inside it however late a busy runner
        # sees the line; the cut ends it.
        hold = "delay_exit=60000000:when="
        trace = "strace -e trace=pwrite64,fsync,renameat -e inject="
        # name, file systems (plain: room for a new file; full: none), the
        # strace injection, the tables the cut may leave.
        moments = [
            ("the new file flushed, before its rename", "plain", "fsync:%s1" % hold, ["old"]),
            ("renamed, before its flushes", "plain", "renameat:%s1" % hold, ["old", "new"]),
            ("renamed, the new file flushed", "plain", "fsync:%s2" % hold, ["new"]),
            ("the save over", "plain", None, ["new"]),
            ("full card: the one write, before its flush", "full", "pwrite64:%s2" % hold,
             ["old", "new"]),
            ("full card: the save over", "full", None, ["new"]),
        ]
        tally = Tally()

        def cut(i, name, kind, inject, may):
            card = Card(folder, "chosen%d.img" % i, **(FULL if kind == "full" else CAMERA))
            card.put("af.txt", table(OLD).encode())
            if kind == "full":
                card.fill()
            store = "%s 6 /mnt/card1/af.txt 2:5555" % STORE
            if inject:
                status, lines = vm([card], trace + inject + " " + store, cut_on="(DELAYED)",
                                   cut_after=0.5)
            else:
                status, lines = vm([card], store + "; sleep 60", cut_on="saved 2:5555",
                                   cut_after=0.5)
            self.assertEqual(lines[-1:], ["card-vm: power cut"], (name, lines))
            ended = 1 if "saved 2:5555" in lines else 0
            index = self.check_cut(card, [table(OLD).encode(), stored(OLD, 1, 5555)], ended,
                                   tally, name)
            tally.add(cuts=1, **{["old", "new"][index]: 1})
            self.assertIn(["old", "new"][index], may, name)
            return name, ["old", "new"][index]

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            done = [pool.submit(cut, i, *m) for i, m in enumerate(moments)]
            for d in done:
                with self.subTest():
                    print("\n%s: %s" % d.result(), file=sys.stderr)
        print("chosen moments: " + tally.line(), file=sys.stderr)

    def test_at_random_moments(self):
        """CUTS cuts: each worker's card gets runs of 200 saves, of random
        buttons and lenses, each cut after a random time within the run (a
        run that ends first is run again)."""
        seed = int(os.environ.get("SEED", time.time_ns() % 1000000))
        folder = temp_folder(self)
        tally = Tally()
        # Long enough that the runner's look at the guest's lines, late on a
        # busy machine, still falls within the run.
        saves = 200

        def chain(worker, cuts):
            rng = random.Random(seed * 100 + worker)
            card = Card(folder, "random%d.img" % worker, **CAMERA)
            values = [rng.randrange(-100000, 100000) for _ in range(6)]
            card.put("af.txt", table(values).encode())
            span, n, made = None, 0, 0
            while made < cuts:
                n += 1
                self.assertLess(n, 5 * cuts + 5, "the runs end before their cuts")
                args, tables, current = [], [table(values).encode()], list(values)
                for _ in range(saves):
                    slot, lens = rng.randrange(6), rng.randrange(-2000000000, 2000000000)
                    args.append("%d:%d" % (slot + 1, lens))
                    current[slot] = lens
                    tables.append(table(current).encode())
                # The stores' arguments in a file: too many for the kernel's
                # command line.
                stores = os.path.join(folder, "stores%d" % worker)
                with open(stores, "w") as f:
                    f.write(" ".join(args))
                run = "xargs -a %s %s 6 /mnt/card1/af.txt" % (stores, STORE)
                command = "t=$(cut -d' ' -f1 /proc/uptime); %s; echo took $t " \
                          "$(cut -d' ' -f1 /proc/uptime)" % run
                where = "worker %d, cut %d (seed %d)" % (worker, n, seed)
                if span is None:
                    # The first run is not cut: how long a run takes here,
                    # its program loaded once before (as the cuts time from
                    # the load's first line on). Both runs end the same.
                    status, lines = vm([card], "%s >/dev/null; %s" % (run, command))
                    self.assertEqual(status, 0, lines)
                    took = [l.split() for l in lines if l.startswith("took ")][0]
                    span = float(took[2]) - float(took[1])
                    self.assertEqual(card.read("af.txt"), tables[-1], where)
                    self.assertEqual(card.names() - {LOCK}, {"af.txt"}, where)
                    index = saves
                else:
                    # From the load's first line on: the store has started.
                    status, lines = vm([card], command, cut_on=" -> ",
                                       cut_after=rng.uniform(0, span))
                    ended = sum(1 for l in lines if l.startswith("saved "))
                    if status == 137:
                        # Old or new for the save that the cut fell in.
                        index = self.check_cut(card, tables, ended, tally, where)
                        tally.add(cuts=1, **{"old" if index == ended else "new": 1})
                        made += 1
                    else:
                        self.assertEqual((status, ended), (0, saves), lines)
                        self.assertEqual(card.read("af.txt"), tables[-1], where)
                        tally.add(**{"ended before the cut": 1})
                        index = saves
                        span *= 0.7  # the machine got faster, or looks late
                values = [int(v) for v in tables[index].split()]

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            per = [CUTS // WORKERS + (1 if w < CUTS % WORKERS else 0) for w in range(WORKERS)]
            done = [pool.submit(chain, w, n) for w, n in enumerate(per) if n]
            for d in done:
                d.result()
        print("\n%d random cuts (seed %d, %d workers): %s" % (CUTS, seed, WORKERS, tally.line()),
              file=sys.stderr)
        self.assertEqual(tally.counts["cuts"], CUTS)


if __name__ == "__main__":
    unittest.main()
