&& Arguments from key 1 on; key 0 is the main file.
a = systeme.args
? #a, a[1], a[2], a[0] <> nul
? systeme.plateforme(), systeme.date("!%F %T", 0), systeme.date("!%A %d %B", 86400 * 33)
