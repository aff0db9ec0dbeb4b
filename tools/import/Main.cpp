// import: turns a sample library into an instrument folder.
int main()
{
    return 2;
}
