# Entry point of the PE test fixtures: the program only returns.
.globl _start
_start:
 ret
