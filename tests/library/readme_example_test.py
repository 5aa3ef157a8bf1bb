#!/usr/bin/env python3
"""The C example of README.md, taken from it as it stands: built against this
build's libKastra.so as the README says, and run on kastra-emulator's
pseudo-terminal in a folder of its own, it prints the example receipt and
writes its answer.

usage: readme_example_test.py C_COMPILER LIBKASTRA KASTRA_EMULATOR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def main(compiler, library, emulator):
    blocks = re.findall(r"^```c\n(.*?)^```$", (ROOT / "README.md").read_text(), re.S | re.M)
    if len(blocks) != 1:
        sys.exit(f"README.md holds {len(blocks)} C examples, not one")
    with tempfile.TemporaryDirectory(prefix="kastra-readme-example.") as work:
        work = Path(work)
        (work / "print_receipt.c").write_text(blocks[0])
        (work / "Bonuri").mkdir()
        (work / "Raspuns").mkdir()
        shutil.copy(ROOT / "examples" / "receipts" / "bon-orvel.txt", work / "Bonuri" / "bon1.txt")
        subprocess.run(
            [compiler, "-std=c11", "-Wall", "-Wextra", "-Werror", "print_receipt.c", "-o", "print_receipt",
             library, "-Wl,-rpath," + str(Path(library).parent)],
            cwd=work, check=True,
        )
        # The record of printed files is the test's own.
        env = dict(os.environ, XDG_STATE_HOME=str(work / "state"))
        server = subprocess.Popen([emulator], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = server.stdout.readline().strip()
            result = subprocess.run(["./print_receipt", port], cwd=work, env=env, capture_output=True,
                                    text=True, timeout=120)
        finally:
            server.stdin.close()
            server.wait()
        if result.returncode != 0 or not result.stdout.startswith("printed: "):
            sys.exit(f"exit status {result.returncode}\n{result.stdout}{result.stderr}")
        answer = (work / "Raspuns" / "bon1.txt").read_bytes()
        if answer != b"BONOK = 1\r\n":
            sys.exit(f"the answer is {answer!r}")
    print("the README's C example printed its receipt and wrote its answer")


if __name__ == "__main__":
    main(*sys.argv[1:4])
