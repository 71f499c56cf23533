// The page of tessarune-cli serve.
