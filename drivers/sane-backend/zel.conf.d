zel
