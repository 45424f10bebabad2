#!/usr/bin/env python3
"""random_mips.py SEED [OUT]: writes a random MIPS I program as GNU assembly
(to OUT, else to standard output).

The same file builds two ways: as a guest program (KORVANE_LINUX undefined:
`main` runs the body and returns the buffer address) and as a static Linux
program for qemu-mipsel (KORVANE_LINUX defined: `__start` runs the body,
writes the buffer to stdout and exits). The buffer is a 256-byte scratch
area the body loads from and stores to, followed by the body's r1-r25, HI
and LO as it ends; both runs must give the same bytes.

Kept out on purpose, where the two machines differ by design: ADD/ADDI/SUB
(overflow traps), division by zero (every divisor is made odd first), the
linking branches (the link address differs), and kernel-area load delays
(the body never runs there).
"""
import random
import sys

SCRATCH_BYTES = 256
BASE = 30          # $fp holds the buffer address and is never written
REGS = list(range(1, 26))
BODY_SLOTS = 400


class Gen:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.lines = []
        self.labels = {}   # slot index -> label names placed before it
        self.slot = 0
        self.next_label = 0

    def reg(self):
        return self.rng.choice(REGS)

    def src(self):
        return 0 if self.rng.random() < 0.08 else self.reg()

    def dst(self):
        return 0 if self.rng.random() < 0.03 else self.reg()

    def emit(self, text):
        for name in self.labels.pop(self.slot, []):
            self.lines.append(f"{name}:")
        self.lines.append("    " + text)
        self.slot += 1

    def simple(self):
        """One instruction that is neither a branch nor a pair."""
        r = self.rng
        kind = r.random()
        if kind < 0.30:
            op = r.choice(["addu", "subu", "and", "or", "xor", "nor", "slt", "sltu"])
            return f"{op} ${self.dst()}, ${self.src()}, ${self.src()}"
        if kind < 0.50:
            op = r.choice(["addiu", "andi", "ori", "xori", "slti", "sltiu"])
            imm = r.randrange(-0x8000, 0x8000) if op in ("addiu", "slti", "sltiu") else r.randrange(0, 0x10000)
            return f"{op} ${self.dst()}, ${self.src()}, {imm}"
        if kind < 0.55:
            return f"lui ${self.dst()}, {r.randrange(0, 0x10000)}"
        if kind < 0.65:
            op = r.choice(["sll", "srl", "sra"])
            return f"{op} ${self.dst()}, ${self.src()}, {r.randrange(0, 32)}"
        if kind < 0.72:
            op = r.choice(["sllv", "srlv", "srav"])
            return f"{op} ${self.dst()}, ${self.src()}, ${self.src()}"
        if kind < 0.78:
            op = r.choice(["mfhi", "mflo"])
            return f"{op} ${self.dst()}"
        if kind < 0.80:
            op = r.choice(["mthi", "mtlo"])
            return f"{op} ${self.src()}"
        if kind < 0.84:
            op = r.choice(["mult", "multu"])
            return f"{op} ${self.src()}, ${self.src()}"
        return self.memory()

    def memory(self):
        r = self.rng
        op, align = r.choice([("lb", 1), ("lbu", 1), ("lh", 2), ("lhu", 2), ("lw", 4), ("lwl", 1),
                              ("lwr", 1), ("sb", 1), ("sh", 2), ("sw", 4), ("swl", 1), ("swr", 1)])
        offset = r.randrange(0, SCRATCH_BYTES - 3) // align * align
        rt = self.dst() if op.startswith("l") else self.src()
        return f"{op} ${rt}, {offset}(${BASE})"

    def branch(self):
        r = self.rng
        name = f".Lf{self.next_label}"
        self.next_label += 1
        target = self.slot + 2 + r.randrange(0, 7)  # past the delay slot
        self.labels.setdefault(target, []).append(name)
        kind = r.choice(["beq", "bne", "blez", "bgtz", "bltz", "bgez", "j"])
        if kind in ("beq", "bne"):
            self.emit(f"{kind} ${self.src()}, ${self.src()}, {name}")
        elif kind == "j":
            self.emit(f"j {name}")
        else:
            self.emit(f"{kind} ${self.src()}, {name}")
        self.emit(self.simple())  # the delay slot

    def divide(self):
        # A branch must not land on the division past the ORI that makes its
        # divisor non-zero: such a label moves to the ORI.
        for name in self.labels.pop(self.slot + 1, []):
            self.labels.setdefault(self.slot, []).append(name)
        divisor = self.reg()
        self.emit(f"ori ${divisor}, ${self.src()}, 1")  # never zero
        self.emit(f"{self.rng.choice(['div', 'divu'])} $0, ${self.src()}, ${divisor}")

    def body(self):
        for reg in REGS:
            value = self.rng.getrandbits(32)
            self.emit(f"lui ${reg}, {value >> 16}")
            self.emit(f"ori ${reg}, ${reg}, {value & 0xFFFF}")
        self.emit(f"mthi ${self.reg()}")
        self.emit(f"mtlo ${self.reg()}")
        while self.slot < BODY_SLOTS:
            pick = self.rng.random()
            if pick < 0.12:
                self.branch()
            elif pick < 0.17:
                self.divide()
            else:
                self.emit(self.simple())
        for pending in sorted(self.labels):
            for name in self.labels[pending]:
                self.lines.append(f"{name}:")
        self.labels.clear()
        for i, reg in enumerate(REGS):
            self.lines.append(f"    sw ${reg}, {SCRATCH_BYTES + 4 * i}(${BASE})")
        self.lines.append("    mfhi $1")
        self.lines.append(f"    sw $1, {SCRATCH_BYTES + 4 * len(REGS)}(${BASE})")
        self.lines.append("    mflo $1")
        self.lines.append(f"    sw $1, {SCRATCH_BYTES + 4 * len(REGS) + 4}(${BASE})")


def main():
    seed = int(sys.argv[1])
    g = Gen(seed)
    g.body()
    scratch = [g.rng.getrandbits(32) for _ in range(SCRATCH_BYTES // 4)]
    out = [f"# Random MIPS I program, seed {seed}; written by random_mips.py.",
           "    .set noreorder", "    .set noat", "",
           "    .data", "    .align 4", "    .globl diff_buf", "diff_buf:"]
    out += [f"    .word 0x{w:08X}" for w in scratch]
    out += [f"    .space {4 * (len(REGS) + 2)}", "",
            "    .text", "    .globl random_body", "random_body:", f"    move ${BASE}, $a0"]
    out += g.lines
    out += ["    jr $31", "    nop", "",
            "#ifdef KORVANE_LINUX",
            "    .globl __start", "__start:",
            "    lui $a0, %hi(diff_buf)", "    jal random_body", "    addiu $a0, $a0, %lo(diff_buf)",
            "    li $a0, 1", "    lui $a1, %hi(diff_buf)", "    addiu $a1, $a1, %lo(diff_buf)",
            f"    li $a2, {SCRATCH_BYTES + 4 * (len(REGS) + 2)}",
            "    li $v0, 4004      # write", "    syscall", "    nop",
            "    move $a0, $zero", "    li $v0, 4001      # exit", "    syscall", "    nop",
            "#else",
            "    .globl main", "main:",
            "    addiu $sp, $sp, -8", "    sw $31, 4($sp)",
            "    lui $a0, %hi(diff_buf)", "    jal random_body", "    addiu $a0, $a0, %lo(diff_buf)",
            "    lw $31, 4($sp)", "    lui $v0, %hi(diff_buf)", "    addiu $v0, $v0, %lo(diff_buf)",
            "    jr $31", "    addiu $sp, $sp, 8",
            "#endif", ""]
    text = "\n".join(out)
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
