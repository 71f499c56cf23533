/* What tessarune-cli lookup prints for standard input, done through the C
 * library from four threads that share one handle: each non-empty line
 * unchanged, "----", its location. Lines end at LF; a CR before the LF is
 * not part of the line. One database is opened with tessarune_open, more
 * as a set (tessarune-cli lookup --db A --db B).
 *
 * Usage: lookup DATABASE... < LINES */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tessarune.h>

enum { THREADS = 4 };

struct line {
    char *text;
    char *answer;
};

struct work {
    const tessarune_db *db;
    struct line *lines;
    size_t count;
    size_t first; /* this thread's lines: first, first + THREADS, ... */
    int failed;
};

static char *read_all(FILE *input, size_t *size)
{
    size_t capacity = 1 << 16;
    char *bytes = malloc(capacity);
    *size = 0;
    for (size_t count; bytes && (count = fread(bytes + *size, 1, capacity - *size, input)) > 0;) {
        *size += count;
        if (*size == capacity)
            bytes = realloc(bytes, capacity *= 2);
    }
    return bytes;
}

static struct line *split_lines(char *bytes, size_t size, size_t *count)
{
    struct line *lines = malloc((size + 1) * sizeof *lines);
    *count = 0;
    for (size_t i = 0; i <= size; ++i)
        lines[i].answer = NULL;
    size_t start = 0;
    while (start < size) {
        char *end = memchr(bytes + start, '\n', size - start);
        size_t length = end ? (size_t)(end - (bytes + start)) : size - start;
        if (end && length > 0 && bytes[start + length - 1] == '\r')
            bytes[start + length - 1] = '\0';
        bytes[start + length] = '\0';
        if (bytes[start] != '\0')
            lines[(*count)++].text = bytes + start;
        start += length + 1;
    }
    return lines;
}

static void *look_up(void *argument)
{
    struct work *work = argument;
    char texts[TESSARUNE_TEXTS_SIZE];
    tessarune_location where;
    for (size_t i = work->first; i < work->count; i += THREADS) {
        /* A text that is no address prints as one in no range. */
        const tessarune_status status = tessarune_lookup(work->db, work->lines[i].text, &where, texts, sizeof texts);
        if (status != TESSARUNE_OK && status != TESSARUNE_INVALID_ADDRESS) {
            work->failed = 1;
            return NULL;
        }
        work->lines[i].answer = strdup(where.location);
    }
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s DATABASE... < LINES\n", argv[0]);
        return 2;
    }
    tessarune_db *db;
    char *message;
    const tessarune_status opened = argc == 2 ? tessarune_open(argv[1], NULL, &db, &message)
                                              : tessarune_open_set((const char *const *)(argv + 1),
                                                                   (size_t)(argc - 1), NULL, &db, &message);
    if (opened != TESSARUNE_OK) {
        fprintf(stderr, "%s\n", message);
        tessarune_free_message(message);
        return 1;
    }
    size_t size;
    size_t count;
    char *bytes = read_all(stdin, &size);
    bytes = realloc(bytes, size + 1);
    struct line *lines = split_lines(bytes, size, &count);

    pthread_t threads[THREADS];
    struct work works[THREADS];
    for (size_t t = 0; t < THREADS; ++t) {
        works[t] = (struct work){db, lines, count, t, 0};
        pthread_create(&threads[t], NULL, look_up, &works[t]);
    }
    int failed = 0;
    for (size_t t = 0; t < THREADS; ++t) {
        pthread_join(threads[t], NULL);
        failed |= works[t].failed;
    }
    for (size_t i = 0; !failed && i < count; ++i)
        printf("%s----%s\n", lines[i].text, lines[i].answer);
    for (size_t i = 0; i < count; ++i)
        free(lines[i].answer);
    free(lines);
    free(bytes);
    tessarune_close(db);
    return failed;
}
