# s += x sur une variable locale de CPython, 3 000 000 fois.
def f(n):
    s = ""
    for _ in range(n):
        s += "x"
    return len(s)


print(f(3000000))
