&& A code that a 32-bit status cannot hold is reported, never cut.
systeme.quitter(5000000000)
