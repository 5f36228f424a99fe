&& Packing and unpacking under the format language: byte orders, counts,
&& strings, positions, sizes, hexadecimal, and the errors.
? binaire.hex(binaire.coder("<h>h", 1, 1)), binaire.hex(binaire.coder("i", 1)), binaire.hex(binaire.coder("!I", 1))
? binaire.hex(binaire.coder("bB", 300, -1)), binaire.hex(binaire.coder("i3", -2)), binaire.hex(binaire.coder("h4x3", 5))
? binaire.hex(binaire.coder("z s2 c4", "ab", "abc", "ab"))
d = binaire.decoder("i3I3", binaire.dehex("feffff") .. binaire.dehex("feffff"))
? #d, d[1], d[2], d.suite
d = binaire.decoder("H", binaire.dehex("00010203"), 3)
? d[1], d.suite
d = binaire.decoder(">s2 z x", binaire.coder(">s2 z", "abc", "de"))
? d[1], d[2], d.suite
? binaire.decoder("f", binaire.coder("f", 0.1))[1], binaire.decoder("d", binaire.coder("d", 0.1))[1]
? binaire.taille("<hhi2c5x"), binaire.taille("bq"), binaire.hex(binaire.dehex("#a_aa_0b"))
essayer
  x = binaire.coder('c1', 'ab')
capturer e
  ? e
finessayer
essayer
  x = binaire.coder('c', 'a')
capturer e
  ? e
finessayer
essayer
  x = binaire.decoder('h', 'a')
capturer e
  ? e
finessayer
essayer
  x = binaire.decoder('z', 'ab')
capturer e
  ? e
finessayer
essayer
  x = binaire.taille('s')
capturer e
  ? e
finessayer
essayer
  x = binaire.coder('4')
capturer e
  ? e
finessayer
essayer
  x = binaire.dehex('abc')
capturer e
  ? e
finessayer
essayer
  x = binaire.dehex('zz')
capturer e
  ? e
finessayer
