// Loaded into the real program (LD_PRELOAD) to tell when it starts another program: each exec and
// spawn appends "exec PATH" to the file named by QUILLNEST_TEST_EXEC_LOG before it goes to the
// system's own call. The line is written by the caller (a child sharing the program's memory until its
// exec), so it reaches the file before the program goes on, in the order of the program's own writes
// to the same file opened for appending.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void note(const char *path)
{
    const char *log = getenv("QUILLNEST_TEST_EXEC_LOG");
    if (!log || !path)
        return;
    const int file = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0)
        return;
    char line[4200];
    size_t length = strlen(path);
    if (length > sizeof line - 7)
        length = sizeof line - 7;
    memcpy(line, "exec ", 5);
    memcpy(line + 5, path, length);
    line[5 + length] = '\n';
    // One write, so that lines of several writers never interleave.
    (void)!write(file, line, 6 + length);
    close(file);
}

#define FORWARD(name, type) ((type)dlsym(RTLD_NEXT, name))

int execve(const char *path, char *const argv[], char *const envp[])
{
    note(path);
    return FORWARD("execve", int (*)(const char *, char *const[], char *const[]))(path, argv, envp);
}

int execv(const char *path, char *const argv[])
{
    note(path);
    return FORWARD("execv", int (*)(const char *, char *const[]))(path, argv);
}

int execvp(const char *file, char *const argv[])
{
    note(file);
    return FORWARD("execvp", int (*)(const char *, char *const[]))(file, argv);
}

int execvpe(const char *file, char *const argv[], char *const envp[])
{
    note(file);
    return FORWARD("execvpe", int (*)(const char *, char *const[], char *const[]))(file, argv, envp);
}

typedef int (*Spawn)(pid_t *, const char *, const posix_spawn_file_actions_t *, const posix_spawnattr_t *, char *const[],
                     char *const[]);

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions, const posix_spawnattr_t *attributes,
                char *const argv[], char *const envp[])
{
    note(path);
    return FORWARD("posix_spawn", Spawn)(pid, path, actions, attributes, argv, envp);
}

int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions, const posix_spawnattr_t *attributes,
                 char *const argv[], char *const envp[])
{
    note(file);
    return FORWARD("posix_spawnp", Spawn)(pid, file, actions, attributes, argv, envp);
}
