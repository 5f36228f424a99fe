&& A main file with neither statements nor PRINCIPAL.
procedure autre
finprocedure
