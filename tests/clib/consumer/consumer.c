#include <stdio.h>

#include <tessarune.h>

/* Usage: consumer DATABASE... */
int main(int argc, char **argv)
{
    tessarune_db *db;
    if (argc < 2 || tessarune_open_set((const char *const *)(argv + 1), (size_t)(argc - 1), NULL, &db, NULL) !=
                        TESSARUNE_OK)
        return 1;
    printf("%s %u %u %s\n", tessarune_lib_version(), (unsigned)tessarune_record_count(db),
           (unsigned)tessarune_file_count(db), tessarune_edition(db));
    tessarune_close(db);
    return 0;
}
