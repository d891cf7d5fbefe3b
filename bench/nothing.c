/* The start-up baseline: a static C program that does nothing at all. */
int main(void)
{
    return 0;
}
