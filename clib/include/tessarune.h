/* Tessarune: where IPv4 and IPv6 addresses belong, from database files in
 * the QQWry layout or MMDB (MaxMind DB), for programs in any language.
 *
 * Open a database once and look up from as many threads as you like: one
 * handle serves them all at once. Texts are UTF-8. No function aborts or
 * throws; each reports failure through its result.
 *
 *     tessarune_db *db;
 *     char *message;
 *     tessarune_status status = tessarune_open("QQWry.dat", NULL, &db, &message);
 *     if (status != TESSARUNE_OK) {
 *         fprintf(stderr, "%s\n", message ? message : tessarune_strerror(status));
 *         tessarune_free_message(message);
 *         return 1;
 *     }
 *     char texts[TESSARUNE_TEXTS_SIZE];
 *     tessarune_location where;
 *     if (tessarune_lookup(db, "8.8.8.8", &where, texts, sizeof texts) == TESSARUNE_OK && where.found)
 *         printf("%s\n", where.location);
 *     tessarune_close(db);
 *
 * tessarune_open_set opens several files as one database, "QQWry.dat" and
 * "Tessarune.mmdb" say: each address is answered by the first file that
 * holds a range for it, and IPv6 addresses are looked up where a file holds
 * them. */
#ifndef TESSARUNE_H
#define TESSARUNE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(TESSARUNE_BUILDING)
#define TESSARUNE_API __declspec(dllexport)
#elif defined(_WIN32)
#define TESSARUNE_API __declspec(dllimport)
#elif defined(__GNUC__)
#define TESSARUNE_API __attribute__((visibility("default")))
#else
#define TESSARUNE_API
#endif

/* What a call reports. */
typedef enum tessarune_status {
    TESSARUNE_OK = 0,
    /* A file cannot be opened: "Cannot open file "PATH". REASON". */
    TESSARUNE_OPEN_ERROR = 1,
    /* A QQWry file's header is unusable: "LoadHeader Error" from
     * tessarune_open; "PATH: LoadHeader Error" from tessarune_open_set,
     * followed by ": " and the reason where one is known. */
    TESSARUNE_HEADER_ERROR = 2,
    /* The publisher mark is empty or holds a character that is not
     * printable ASCII. */
    TESSARUNE_MARK_ERROR = 3,
    /* A pointer that must not be NULL is, a buffer is NULL with a size
     * above 0, a path is empty, or a set is of no path. */
    TESSARUNE_INVALID_ARGUMENT = 4,
    /* The texts of a lookup need more room than given: see needed. */
    TESSARUNE_BUFFER_TOO_SMALL = 5,
    TESSARUNE_OUT_OF_MEMORY = 6,
    /* Anything else; the message says what. */
    TESSARUNE_INTERNAL_ERROR = 7,
    /* The text looked up is not an address (found is 0). */
    TESSARUNE_INVALID_ADDRESS = 8,
    /* Since 2.1. A file whose bytes end as an MMDB file's is not one that
     * can be read: "PATH: not a usable MMDB file: REASON". */
    TESSARUNE_MMDB_ERROR = 9
} tessarune_status;

/* An open database: one file or a set of them. Opaque; safe to share
 * between threads. */
typedef struct tessarune_db tessarune_db;

/* Room enough for the texts of a lookup in every database published so
 * far; a lookup whose texts need more says so (TESSARUNE_BUFFER_TOO_SMALL). */
#define TESSARUNE_TEXTS_SIZE 1024

/* What a lookup tells about one address. */
typedef struct tessarune_location {
    /* 1 when the address is well formed and lies in a range, else 0. */
    int found;
    /* The range's first and last address: the first octet is the most
     * significant byte; 0 when not found, and for a range of IPv6
     * addresses (see family). */
    uint32_t start_ip;
    uint32_t end_ip;
    /* The same in plain dotted form ("1.2.3.4"); empty when not found, and
     * for a range of IPv6 addresses. */
    char start[16];
    char end[16];
    /* The texts, 0-terminated UTF-8, in the buffer given to the lookup; they
     * stay valid as long as that buffer does. Empty (and in no buffer) when
     * not found, or when the buffer is too small.
     * location: the country text joined directly to the local text, the
     *   publisher mark removed, blanks trimmed (what tessarune-cli prints);
     * country, local: the record's two texts, the mark removed, not trimmed. */
    const char *location;
    const char *country;
    const char *local;
    /* The bytes the texts need in the buffer, their 0 bytes included; 0
     * when not found. */
    size_t needed;
    /* Since 2.1. The range's family: 4 for IPv4 addresses (whatever the
     * address was looked up as: "1.2.3.4", ::ffff:1.2.3.4, a number), 6
     * for IPv6 addresses; 0 when not found. */
    int family;
    /* Since 2.1. The range's first and last address as 16 bytes, the
     * first the most significant: an IPv6 range's network; for an IPv4
     * range the IPv4-mapped form (::ffff:a.b.c.d), which
     * tessarune_lookup_ipv6 answers as the IPv4 address; all 0 when not
     * found. */
    uint8_t start_ipv6[16];
    uint8_t end_ipv6[16];
    /* Since 2.1. The range's first and last address as text, for either
     * family: plain dotted for IPv4 (as start and end), RFC 5952's form for
     * IPv6 ("2001:db8::", "2001:db8::ffff"); empty when not found. */
    char start_text[46];
    char end_text[46];
    /* Room for the fields of later versions (more of the record), which
     * take their place here without changing the struct's size or the
     * places of the fields above: a program built against this header
     * keeps working with the library's later versions of the same major
     * version. The fields above it took their place here in 2.1. Each
     * lookup sets it to zero. */
    uint64_t reserved[16];
} tessarune_location;

/* The library's version, "MAJOR.MINOR.PATCH". */
TESSARUNE_API const char *tessarune_lib_version(void);

/* A sentence for a status. */
TESSARUNE_API const char *tessarune_strerror(tessarune_status status);

/* Opens the database file at path (UTF-8, not empty; relative to the
 * current directory), reads it whole and closes it. The file is read as
 * MMDB when its bytes end as an MMDB file's (since 2.1), else as a QQWry
 * file, whatever its name. mark is the publisher mark to remove from a
 * QQWry file's texts, in any letter case; NULL for Tessarune's own
 * ("TSR.TEST"). On success sets *db. On failure sets *db to NULL and,
 * when message is not NULL, *message to the reason, which the caller frees
 * with tessarune_free_message; *message is NULL when even that could not be
 * allocated (tessarune_strerror then says what failed). */
TESSARUNE_API tessarune_status tessarune_open(const char *path, const char *mark, tessarune_db **db,
                                              char **message);

/* Since 2.1. Opens the count files at paths[0] to paths[count - 1] (count
 * at least 1), each as tessarune_open opens one, as one database: each
 * address is answered by the first file, in the order given, that holds a
 * range for it. mark is for each QQWry file of the set. A file that fails
 * fails the whole, with the status of tessarune_open and a message that
 * names the file. The set of one QQWry file answers exactly as
 * tessarune_open's database of that file. */
TESSARUNE_API tessarune_status tessarune_open_set(const char *const *paths, size_t count, const char *mark,
                                                  tessarune_db **db, char **message);

/* Frees what tessarune_open or tessarune_open_set opened; NULL is allowed.
 * No lookup on db may be under way or follow. */
TESSARUNE_API void tessarune_close(tessarune_db *db);

/* Frees a message of an open; NULL is allowed. */
TESSARUNE_API void tessarune_free_message(char *message);

/* Looks up an address text, read as tessarune-cli lookup reads a line:
 * "1.2.3.4", blanks between the numbers ("1 2 3 4"), quoted numbers,
 * hexadecimal after "0x"; where a file of the database holds IPv6
 * addresses (since 2.1), also an IPv6 address in any form of RFC 4291,
 * blanks around it and a zone after "%" allowed ("2001:db8::1",
 * " fe80::1%eth0 ", "::ffff:1.2.3.4", which is answered as 1.2.3.4);
 * elsewhere such a text is no address. Writes the answer to *result and its texts to
 * buffer (size bytes; buffer may be NULL when size is 0). Returns
 * TESSARUNE_OK for an address, whether or not it lies in a range (see
 * result->found; an address in no range needs no buffer);
 * TESSARUNE_INVALID_ADDRESS, with found 0, for a text that is no address;
 * TESSARUNE_BUFFER_TOO_SMALL when the texts do not fit: then found, the
 * addresses and needed are set as for TESSARUNE_OK, and the texts are
 * empty; so a lookup with size 0 asks how much room the texts need. */
TESSARUNE_API tessarune_status tessarune_lookup(const tessarune_db *db, const char *address,
                                                tessarune_location *result, char *buffer, size_t size);

/* The same for an address given as a number (first octet most significant). */
TESSARUNE_API tessarune_status tessarune_lookup_ip(const tessarune_db *db, uint32_t ip,
                                                   tessarune_location *result, char *buffer, size_t size);

/* Since 2.1. The same for an IPv6 address given as its 16 bytes, the first
 * the most significant (a struct in6_addr's). An IPv4-mapped address
 * (::ffff:a.b.c.d) is answered as its IPv4 address; any other is found only
 * in a file that holds IPv6 addresses, and elsewhere is one in no range
 * (TESSARUNE_OK, found 0). */
TESSARUNE_API tessarune_status tessarune_lookup_ipv6(const tessarune_db *db, const uint8_t address[16],
                                                     tessarune_location *result, char *buffer, size_t size);

/* The number of address ranges of the database's first file: a QQWry
 * file's records; for an MMDB file the networks of its tree that have a
 * record, counted at the first call. 0 for a NULL db. */
TESSARUNE_API uint32_t tessarune_record_count(const tessarune_db *db);

/* The publisher and edition texts of the database's first file,
 * 0-terminated UTF-8, valid until tessarune_close; "" for a NULL db. A
 * QQWry file's are its version record's; an MMDB file's its description
 * and the day it was built ("YYYY-MM-DD", UTC). */
TESSARUNE_API const char *tessarune_publisher(const tessarune_db *db);
TESSARUNE_API const char *tessarune_edition(const tessarune_db *db);

/* Since 2.1. The number of files the database was opened from; 0 for a
 * NULL db. */
TESSARUNE_API size_t tessarune_file_count(const tessarune_db *db);

#ifdef __cplusplus
}
#endif

#endif
