&& A program that ends normally: its output, nothing on stderr, status 0.
? "bonjour", 1 + 2
?? "sans fin de ligne"
