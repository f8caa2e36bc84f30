# The built-in base URLs of the platform's services: the one place they are written. The code
# gets them through a generated header and the agent skill document through build-time
# substitution, so the two cannot drift apart.
set(OSTREL_DEFAULT_HALVANE_URL "https://halvane.ostrel.io")
set(OSTREL_DEFAULT_TAMSEL_URL "https://tamsel.ostrel.io")
set(OSTREL_DEFAULT_WIKI_URL "https://wiki.ostrel.io")
