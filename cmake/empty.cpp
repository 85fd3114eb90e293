// Keeps a library with no other sources yet buildable.
