// Programs to start from, chosen from the project's own: the README's tour (as
// tests/cli/data/tour.tas has it), the class's sum exercise (tests/cli/data/sum.lst as
// source) and the same sum over a table with labels, EQU, ORG, DB and DS.

export interface Example {
  title: string;
  name: string; // the file name it is saved under
  text: string;
}

export const examples: readonly Example[] = [
  {
    title: "ツアー: 05 に 1 を 3 回足す",
    name: "tour.tas",
    text: `; The tour: 05 stored at data 80, then 1 added three times, the sum at data 81.
        LD  ACC, 05
        ST  ACC, (80)
        LD  IX, 03
LOOP:   ADD ACC, 01
        SUB IX, 01
        BNZ LOOP
        ST  ACC, (81)
        HLT
`,
  },
  {
    title: "合計: (80) から (83) を (90) へ",
    name: "sum.tas",
    text: `; (80) から (83) の 4 バイトを足して (90) に置く。IX は 4 から 1 まで数える。
        LD  ACC, 00
        LD  IX, 04
LOOP:   ADD ACC, (IX+7F)
        SUB IX, 01
        BNZ LOOP
        ST  ACC, (90)
        HLT
`,
  },
  {
    title: "表の合計: ラベル、EQU、ORG、DB、DS",
    name: "table.tas",
    text: `; 表 TABLE の N バイトを足して SUM に置く。
        ORG 180
TABLE:  DB  1, 2, 3, 4
SUM:    DS  1
N       EQU 4
        ORG 0
START:  LD  IX, 0
LOOP:   ADD ACC, (IX+TABLE)
        ADD IX, 1
        CMP IX, N
        BNZ LOOP
        ST  ACC, (SUM)
        HLT
`,
  },
];
