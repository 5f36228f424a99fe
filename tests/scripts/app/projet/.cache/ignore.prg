? "un fichier caché n'est jamais chargé"
