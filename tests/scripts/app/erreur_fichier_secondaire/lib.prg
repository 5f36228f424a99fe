&& Statements outside procedures are only allowed in the main file.
? "interdit ici"
