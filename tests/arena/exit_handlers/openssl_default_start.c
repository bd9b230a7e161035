/* Uses OpenSSL as any program does unless told otherwise (its first call sets
 * it up): the exit handler test's proof that it sees the handler OpenSSL
 * registers then. */
#include <openssl/rand.h>

int main(void) {
    unsigned char bytes[16];
    return RAND_bytes(bytes, sizeof bytes) == 1 ? 0 : 1;
}
