&& A project of several files: the other files' procedures are known.
procedure principal
  ? "principal"
  saluer("monde")
  ? doubler(21)
finprocedure
