// Built only to prove that the core libraries link without Qt Widgets.
int main()
{
    return 0;
}
