#include <stdio.h>

#include <tessarune.h>

int main(int argc, char **argv)
{
    tessarune_db *db;
    if (argc != 2 || tessarune_open(argv[1], NULL, &db, NULL) != TESSARUNE_OK)
        return 1;
    printf("%s %u %s\n", tessarune_lib_version(), (unsigned)tessarune_record_count(db), tessarune_edition(db));
    tessarune_close(db);
    return 0;
}
