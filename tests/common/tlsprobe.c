/* A few bytes of thread-local data in a library opened with dlopen: glibc
   gives each thread that touches them a dynamic TLS block of their size. */
__attribute__((visibility("default"))) __thread char orv_tls_probe_block[16];

__attribute__((visibility("default"))) char* orv_tls_probe_touch(void)
{
    orv_tls_probe_block[0] = 1;
    return orv_tls_probe_block;
}
