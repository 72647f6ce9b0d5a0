/* The same-I/O floor: what a SCAN does to the disk and to the process table,
 * without the work between. bench/bench.py writes the plan from one SCAN of
 * the same system and times this program beside it.
 *
 *     samefloor PLAN BLOB        (run in the folder of the system)
 *
 * PLAN has one step per line, done in this order:
 *
 *   config NAME          read NAME whole; at the commit written back as
 *                        NAME's temporary file (created O_EXCL, flushed with
 *                        fsync), NAME kept as backup by a hard link, then
 *                        renamed over NAME after the journal
 *   read NAME            another file the SCAN reads (an uplink's area list):
 *                        read whole
 *   recheck NAME         a config file the SCAN reads again before it
 *                        replaces it: read whole at the commit, before the
 *                        temporary files, and compared with what was read
 *   request NAME         a request mail: read whole, deleted after the replies
 *   spawn COMMAND        /bin/sh -c 'COMMAND "$1" "$2"' with two arguments,
 *                        waited for (a rescan start)
 *   reply NAME OFF SIZE  a reply: SIZE bytes from BLOB at OFF, written to a
 *                        temporary file in NAME's folder and renamed to NAME
 *                        without replacing; the folder flushed once (syncfs)
 *                        after the last reply
 *   log NAME OFF SIZE    SIZE bytes from BLOB at OFF appended to NAME
 *
 * The commit follows the SCAN's: every temporary file written and flushed,
 * every backup linked, the journal written and flushed, the folder flushed,
 * the renames, the folder flushed, the journal removed, the folder flushed.
 * Exit code 0, or 1 with a message when a step fails.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#define MAX_STEPS 100000

struct step {
    char kind;
    char name[4096];
    long offset, size;
};

static struct step steps[MAX_STEPS];
static int count;

static void fail(const char* what, const char* name) {
    fprintf(stderr, "samefloor: %s %s: %s\n", what, name, strerror(errno));
    exit(1);
}

static char* readWhole(const char* name, long* size) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) fail("open", name);
    char* data = malloc((size_t)st.st_size + 1);
    long done = 0;
    while (done < st.st_size) {
        ssize_t n = read(fd, data + done, (size_t)(st.st_size - done));
        if (n <= 0) fail("read", name);
        done += n;
    }
    close(fd);
    *size = done;
    return data;
}

static void writeAll(int fd, const char* data, long size, const char* name) {
    while (size > 0) {
        ssize_t n = write(fd, data, (size_t)size);
        if (n <= 0) fail("write", name);
        data += n;
        size -= n;
    }
}

static void syncFolder(void) {
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) fail("fsync", ".");
    close(fd);
}

static void withExtension(char* out, const char* name, const char* extension) {
    strcpy(out, name);
    char* dot = strrchr(out, '.');
    if (dot && !strchr(dot, '/')) *dot = 0;
    strcat(out, extension);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: samefloor PLAN BLOB\n");
        return 2;
    }
    FILE* plan = fopen(argv[1], "r");
    if (!plan) fail("open", argv[1]);
    char line[8192];
    while (fgets(line, sizeof line, plan) && count < MAX_STEPS) {
        struct step* s = &steps[count];
        line[strcspn(line, "\n")] = 0;
        char word[16];
        int used = 0;
        if (sscanf(line, "%15s %n", word, &used) != 1) continue;
        s->kind = word[0];
        if (s->kind == 'r' && word[2] == 'p') s->kind = 'R';        /* reply */
        else if (s->kind == 'r' && word[2] == 'a') s->kind = 'd';   /* read */
        else if (s->kind == 'r' && word[2] == 'c') s->kind = 'k';   /* recheck */
        if (s->kind == 'R' || s->kind == 'l') {
            if (sscanf(line + used, "%4095s %ld %ld", s->name, &s->offset, &s->size) != 3)
                continue;
        } else {
            snprintf(s->name, sizeof s->name, "%s", line + used);
        }
        ++count;
    }
    fclose(plan);

    int blobFd = open(argv[2], O_RDONLY | O_CLOEXEC);
    struct stat blobStat;
    if (blobFd < 0 || fstat(blobFd, &blobStat) != 0) fail("open", argv[2]);
    const char* blob = "";
    if (blobStat.st_size > 0) {
        blob = mmap(NULL, (size_t)blobStat.st_size, PROT_READ, MAP_PRIVATE, blobFd, 0);
        if (blob == MAP_FAILED) fail("mmap", argv[2]);
    }

    /* Reading: the files and the requests, then the rescan starts. */
    char* content[MAX_STEPS / 1000];
    long contentSize[MAX_STEPS / 1000];
    int configs = 0;
    for (int i = 0; i < count; ++i) {
        struct step* s = &steps[i];
        long size;
        if (s->kind == 'c') {
            content[configs] = readWhole(s->name, &contentSize[configs]);
            ++configs;
        } else if (s->kind == 'r' || s->kind == 'd') {
            free(readWhole(s->name, &size));
        } else if (s->kind == 's') {
            char script[4200];
            snprintf(script, sizeof script, "%s \"$1\" \"$2\"", s->name);
            char* args[] = {"sh", "-c", script, "keldrun", "AREA.TAG", "2:240/2", NULL};
            pid_t pid;
            int status;
            fflush(stdout);
            if (posix_spawn(&pid, "/bin/sh", NULL, NULL, args, environ) != 0)
                fail("spawn", "/bin/sh");
            while (waitpid(pid, &status, 0) < 0)
                if (errno != EINTR) fail("wait", "/bin/sh");
        }
    }

    /* The commit: the files read again first. */
    for (int i = 0; i < count; ++i) {
        if (steps[i].kind != 'k') continue;
        int k = 0;
        for (int j = 0; j < count; ++j) {
            if (steps[j].kind != 'c') continue;
            if (strcmp(steps[j].name, steps[i].name) == 0) {
                long size;
                char* again = readWhole(steps[i].name, &size);
                if (size != contentSize[k] || memcmp(again, content[k], (size_t)size) != 0) {
                    errno = 0;
                    fail("changed", steps[i].name);
                }
                free(again);
            }
            ++k;
        }
    }
    char temporary[4200], backup[4200], current[4200], journal[4200];
    int c = 0;
    for (int i = 0; i < count; ++i) {
        struct step* s = &steps[i];
        if (s->kind != 'c') continue;
        withExtension(temporary, s->name, ".$$$");
        unlink(temporary);
        int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) fail("create", temporary);
        writeAll(fd, content[c], contentSize[c], temporary);
        if (fsync(fd) != 0 || close(fd) != 0) fail("fsync", temporary);
        ++c;
    }
    for (int i = 0; i < count; ++i) {
        if (steps[i].kind != 'c') continue;
        withExtension(backup, steps[i].name, ".OLD$");
        unlink(backup);
        if (link(steps[i].name, backup) != 0) fail("link", backup);
    }
    if (configs > 0) {
        withExtension(journal, steps[0].name, ".$$J");
        int fd = open(journal, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) fail("create", journal);
        char names[4 * 4200 * 8] = "";
        long length = 0;
        for (int i = 0; i < count; ++i)
            if (steps[i].kind == 'c')
                length += snprintf(names + length, sizeof names - (size_t)length, "%s%c",
                                   steps[i].name, 0);
        writeAll(fd, names, length, journal);
        if (fsync(fd) != 0 || close(fd) != 0) fail("fsync", journal);
        syncFolder();
        for (int i = 0; i < count; ++i) {
            if (steps[i].kind != 'c') continue;
            withExtension(temporary, steps[i].name, ".$$$");
            if (rename(temporary, steps[i].name) != 0) fail("rename", temporary);
        }
        for (int i = 0; i < count; ++i) {
            if (steps[i].kind != 'c') continue;
            withExtension(backup, steps[i].name, ".OLD$");
            withExtension(current, steps[i].name, ".OLD");
            if (rename(backup, current) != 0) fail("rename", backup);
        }
        syncFolder();
        unlink(journal);
        syncFolder();
    }

    /* The replies, each under a temporary name first, the folder flushed once. */
    char folder[4200] = ".";
    int replies = 0;
    for (int i = 0; i < count; ++i) {
        struct step* s = &steps[i];
        if (s->kind != 'R') continue;
        strcpy(folder, s->name);
        char* slash = strrchr(folder, '/');
        if (slash) *slash = 0;
        else strcpy(folder, ".");
        snprintf(temporary, sizeof temporary, "%s/.samefloor-%d-%d.tmp", folder, (int)getpid(),
                 ++replies);
        int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) fail("create", temporary);
        if (pwrite(fd, blob + s->offset, (size_t)s->size, 0) != s->size) fail("write", temporary);
        if (close(fd) != 0) fail("close", temporary);
        if (renameat2(AT_FDCWD, temporary, AT_FDCWD, s->name, RENAME_NOREPLACE) != 0)
            fail("rename", temporary);
    }
    if (replies > 0) {
        int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || syncfs(fd) != 0) fail("syncfs", folder);
        close(fd);
    }

    /* The answered requests go, the log takes its lines. */
    for (int i = 0; i < count; ++i)
        if (steps[i].kind == 'r' && unlink(steps[i].name) != 0) fail("unlink", steps[i].name);
    for (int i = 0; i < count; ++i) {
        struct step* s = &steps[i];
        if (s->kind != 'l') continue;
        int fd = open(s->name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) fail("open", s->name);
        writeAll(fd, blob + s->offset, s->size, s->name);
        close(fd);
    }
    return 0;
}
