/* orvpython: the tests' python3. With ORV_PYTHON_SERVER naming the socket of
   pyforkserver.py, "orvpython SCRIPT ARGS..." and "orvpython -c CODE ARGS..."
   run in a process that server forks from an interpreter with the usual
   modules already imported; the script gets this process's arguments,
   environment, working folder and standard descriptors, and this process
   ends as the script ended (status or signal). Anything else, or no server,
   runs /usr/bin/python3 itself. */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static const char kPython[] = "/usr/bin/python3";
static int s_server = -1;

static void run_python(char** argv)
{
    argv[0] = (char*)kPython;
    execv(kPython, argv);
    perror("orvpython: /usr/bin/python3");
    _exit(127);
}

static void relay(int sig)
{
    unsigned char byte = (unsigned char)sig;
    int saved = errno;
    if (write(s_server, &byte, 1) < 0)
    {
        /* The server is gone: nothing to relay to. */
    }
    errno = saved;
}

/* Appends a field and its NUL; aborts the forwarding on overflow. */
static int append(char** buffer, size_t* used, size_t* size, const char* text)
{
    size_t length = strlen(text) + 1;
    if (*used + length > *size)
    {
        size_t grown = (*size + length) * 2;
        char* bigger = realloc(*buffer, grown);
        if (!bigger)
            return 0;
        *buffer = bigger;
        *size = grown;
    }
    memcpy(*buffer + *used, text, length);
    *used += length;
    return 1;
}

int main(int argc, char** argv)
{
    const char* socketPath = getenv("ORV_PYTHON_SERVER");
    int plain = argc >= 2 && argv[1][0] != '-' && argv[1][0] != '\0';
    int code = argc >= 3 && strcmp(argv[1], "-c") == 0;
    if (!socketPath || !*socketPath || !(plain || code))
        run_python(argv);
    /* Variables that change how an interpreter starts need a fresh one; the
       server applies these two itself. */
    for (char** entry = environ; *entry; ++entry)
        if (strncmp(*entry, "PYTHON", 6) == 0 && strncmp(*entry, "PYTHONUNBUFFERED=", 17) != 0 &&
            strncmp(*entry, "PYTHONDONTWRITEBYTECODE=", 24) != 0)
            run_python(argv);

    struct sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (strlen(socketPath) >= sizeof(address.sun_path))
        run_python(argv);
    strcpy(address.sun_path, socketPath);
    s_server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s_server < 0 || connect(s_server, (struct sockaddr*)&address, sizeof(address)) != 0)
        run_python(argv);

    char* cwd = getcwd(NULL, 0);
    size_t size = 4096, used = 4;
    char* request = malloc(size);
    char number[32];
    int ok = cwd && request;
    snprintf(number, sizeof(number), "%d", argc);
    ok = ok && append(&request, &used, &size, number);
    for (int i = 0; ok && i < argc; ++i)
        ok = append(&request, &used, &size, argv[i]);
    int envc = 0;
    while (environ[envc])
        ++envc;
    snprintf(number, sizeof(number), "%d", envc);
    ok = ok && append(&request, &used, &size, number);
    for (int i = 0; ok && i < envc; ++i)
        ok = append(&request, &used, &size, environ[i]);
    ok = ok && append(&request, &used, &size, cwd);
    if (!ok || used - 4 > UINT32_MAX)
        run_python(argv);
    uint32_t length = (uint32_t)(used - 4);
    memcpy(request, &length, 4); /* little endian, as the server reads it */

    /* The length travels with the three descriptors, the rest after it. */
    int fds[3] = {0, 1, 2};
    char control[CMSG_SPACE(sizeof(fds))];
    memset(control, 0, sizeof(control));
    struct iovec head = {request, 4};
    struct msghdr message;
    memset(&message, 0, sizeof(message));
    message.msg_iov = &head;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    struct cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(fds));
    memcpy(CMSG_DATA(cmsg), fds, sizeof(fds));
    if (sendmsg(s_server, &message, MSG_NOSIGNAL) != 4)
        run_python(argv);
    /* From here the request is the server's: no fallback may run it twice. */
    for (size_t sent = 4; sent < used;)
    {
        ssize_t n = send(s_server, request + sent, used - sent, MSG_NOSIGNAL);
        if (n <= 0)
        {
            fprintf(stderr, "orvpython: the python fork server took no request\n");
            return 125;
        }
        sent += (size_t)n;
    }

    const int relayed[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};
    for (size_t i = 0; i < sizeof(relayed) / sizeof(relayed[0]); ++i)
    {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_handler = relay;
        sigaction(relayed[i], &action, NULL);
    }

    int32_t status = 0;
    size_t got = 0;
    while (got < sizeof(status))
    {
        ssize_t n = recv(s_server, (char*)&status + got, sizeof(status) - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            fprintf(stderr, "orvpython: the python fork server lost the script\n");
            return 125;
        }
        got += (size_t)n;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
    {
        int sig = WTERMSIG(status);
        signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, NULL);
        raise(sig);
    }
    return 1;
}
