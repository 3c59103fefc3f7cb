-- Rows of a fresh global database (DATAMAIN.FDB).
--
-- LOCALE maps Windows locale identifiers to a language and a country.
-- LINKEDTO is the LANGUAGE column that holds texts of that language.
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('English', 'United States', 1033, 'ENGLISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('English', 'United Kingdom', 2057, 'ENGLISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('English', 'Australia', 3081, 'ENGLISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('English', 'Canada', 4105, 'ENGLISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('English', 'New Zealand', 5129, 'ENGLISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('English', 'Ireland', 6153, 'ENGLISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('English', 'South Africa', 7177, 'ENGLISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('English', 'India', 16393, 'ENGLISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Afrikaans', 'South Africa', 1078, 'AFRIKAANS');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('German', 'Germany', 1031, 'GERMAN');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('German', 'Austria', 3079, 'GERMAN');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('German', 'Switzerland', 2055, 'GERMAN');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('German', 'Luxembourg', 4103, 'GERMAN');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('French', 'France', 1036, 'FRENCH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('French', 'Belgium', 2060, 'FRENCH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('French', 'Canada', 3084, 'FRENCH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('French', 'Switzerland', 4108, 'FRENCH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Spanish', 'Spain', 1034, 'SPANISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Spanish', 'Spain (modern sort)', 3082, 'SPANISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Spanish', 'Mexico', 2058, 'SPANISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Spanish', 'Argentina', 11274, 'SPANISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Spanish', 'Chile', 13322, 'SPANISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Spanish', 'Colombia', 9226, 'SPANISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Italian', 'Italy', 1040, 'ITALIAN');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Italian', 'Switzerland', 2064, 'ITALIAN');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Dutch', 'Netherlands', 1043, 'DUTCH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Dutch', 'Belgium', 2067, 'DUTCH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Portuguese', 'Brazil', 1046, 'PORTUGUESE');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Portuguese', 'Portugal', 2070, 'PORTUGUESE');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Danish', 'Denmark', 1030, 'DANISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Norwegian (Bokmål)', 'Norway', 1044, 'NORWEGIAN');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Norwegian (Nynorsk)', 'Norway', 2068, 'NORWEGIAN');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Swedish', 'Sweden', 1053, 'SWEDISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Swedish', 'Finland', 2077, 'SWEDISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Finnish', 'Finland', 1035, 'FINNISH');
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('Polish', 'Poland', 1045, 'POLISH');
-- The system default locale, chosen when a data file names no locale.
INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('System default', 'System default', 2048, 'ENGLISH');

-- Translations. The lower-case keys are the captions of the phone footer.
-- TEST repeats the English text, so that the test language shows a run of
-- letters x as long as the English text.
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('Home', 'Startseite', 'Accueil', 'Inicio', 'Início', 'Home', 'Tuis', 'Hjem', 'Start', 'Hjem', 'Hem', 'Etusivu', 'Strona główna', 'Home');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('Contacts', 'Kontakte', 'Contacts', 'Contactos', 'Contatos', 'Contatti', 'Kontakte', 'Kontakter', 'Contacten', 'Kontakter', 'Kontakter', 'Yhteystiedot', 'Kontakty', 'Contacts');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('Accounts', 'Konten', 'Comptes', 'Cuentas', 'Contas', 'Conti', 'Rekeninge', 'Konti', 'Rekeningen', 'Kontoer', 'Konton', 'Tilit', 'Konta', 'Accounts');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('Transactions', 'Buchungen', 'Transactions', 'Transacciones', 'Transações', 'Transazioni', 'Transaksies', 'Transaktioner', 'Transacties', 'Transaksjoner', 'Transaktioner', 'Tapahtumat', 'Transakcje', 'Transactions');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('Categories', 'Kategorien', 'Catégories', 'Categorías', 'Categorias', 'Categorie', 'Kategorieë', 'Kategorier', 'Categorieën', 'Kategorier', 'Kategorier', 'Luokat', 'Kategorie', 'Categories');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('Budget', 'Budget', 'Budget', 'Presupuesto', 'Orçamento', 'Budget', 'Begroting', 'Budget', 'Budget', 'Budsjett', 'Budget', 'Budjetti', 'Budżet', 'Budget');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('Reports', 'Berichte', 'Rapports', 'Informes', 'Relatórios', 'Report', 'Verslae', 'Rapporter', 'Rapporten', 'Rapporter', 'Rapporter', 'Raportit', 'Raporty', 'Reports');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('Calendar', 'Kalender', 'Calendrier', 'Calendario', 'Calendário', 'Calendario', 'Kalender', 'Kalender', 'Agenda', 'Kalender', 'Kalender', 'Kalenteri', 'Kalendarz', 'Calendar');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('Settings', 'Einstellungen', 'Paramètres', 'Configuración', 'Configurações', 'Impostazioni', 'Instellings', 'Indstillinger', 'Instellingen', 'Innstillinger', 'Inställningar', 'Asetukset', 'Ustawienia', 'Settings');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('Logout', 'Abmelden', 'Déconnexion', 'Cerrar sesión', 'Sair', 'Esci', 'Teken uit', 'Log ud', 'Afmelden', 'Logg ut', 'Logga ut', 'Kirjaudu ulos', 'Wyloguj', 'Logout');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('contacts', 'Kontakte', 'Contacts', 'Contactos', 'Contatos', 'Contatti', 'Kontakte', 'Kontakter', 'Contacten', 'Kontakter', 'Kontakter', 'Yhteystiedot', 'Kontakty', 'contacts');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('events', 'Termine', 'Événements', 'Eventos', 'Eventos', 'Eventi', 'Gebeurtenisse', 'Begivenheder', 'Gebeurtenissen', 'Hendelser', 'Händelser', 'Tapahtumat', 'Wydarzenia', 'events');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('tasks', 'Aufgaben', 'Tâches', 'Tareas', 'Tarefas', 'Attività', 'Take', 'Opgaver', 'Taken', 'Oppgaver', 'Uppgifter', 'Tehtävät', 'Zadania', 'tasks');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('notes', 'Notizen', 'Notes', 'Notas', 'Notas', 'Note', 'Notas', 'Noter', 'Notities', 'Notater', 'Anteckningar', 'Muistiinpanot', 'Notatki', 'notes');
INSERT INTO LANGUAGE (ENGLISH, GERMAN, FRENCH, SPANISH, PORTUGUESE, ITALIAN, AFRIKAANS, DANISH, DUTCH, NORWEGIAN, SWEDISH, FINNISH, POLISH, TEST)
  VALUES ('calls', 'Anrufe', 'Appels', 'Llamadas', 'Chamadas', 'Chiamate', 'Oproepe', 'Opkald', 'Gesprekken', 'Samtaler', 'Samtal', 'Puhelut', 'Połączenia', 'calls');
