/* The floor for a second launch: a static program that does only the hand-off exchange.
 * It connects to the running instance's Unix socket, writes one message (data identifier 1542,
 * its length, "cwd|argv0" and a NUL) and waits for the one-byte answer.
 * Usage: bench_handoff_client SOCKET_PATH        exit status 0 when answered */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static void put_u32(unsigned char *out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = (unsigned char)((value >> (8 * i)) & 0xFFu);
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    unsigned char message[8 + 8192];
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    int text = snprintf((char *)message + 8, sizeof message - 8, "%s|%s", cwd, argv[0]);
    if (text < 0 || (size_t)text + 1 > sizeof message - 8) return 2;
    uint32_t length = (uint32_t)text + 1; /* with its NUL */
    put_u32(message, 1542);
    put_u32(message + 4, length);

    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (strlen(argv[1]) >= sizeof address.sun_path) return 2;
    strcpy(address.sun_path, argv[1]);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (struct sockaddr *)&address, sizeof address) != 0) return 1;
    size_t total = 8 + (size_t)length;
    if (send(fd, message, total, MSG_NOSIGNAL) != (ssize_t)total) return 1;
    char answer = 0;
    return recv(fd, &answer, 1, 0) == 1 ? 0 : 1;
}
