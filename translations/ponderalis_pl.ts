<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>pond::AboutBox</name>
    <message>
        <source>About</source>
        <translation>O programie</translation>
    </message>
    <message>
        <source>Version %1, Qt %2</source>
        <translation>Wersja %1, Qt %2</translation>
    </message>
    <message>
        <source>A simulator of taons in extended precision</source>
        <translation>Symulator taonów w rozszerzonej precyzji</translation>
    </message>
    <message>
        <source>Written by the Ponderalis developers</source>
        <translation>Autorzy: twórcy programu Ponderalis</translation>
    </message>
    <message>
        <source>Home page: none yet</source>
        <translation>Strona domowa: jeszcze brak</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>pond::EditDlg</name>
    <message>
        <source> Editing of gravon's values</source>
        <translation> Edycja wartości grawonów</translation>
    </message>
    <message>
        <source>Global parametrs</source>
        <translation>Parametry ogólne</translation>
    </message>
    <message>
        <source>Differential of time</source>
        <translation>Różniczka czasu</translation>
    </message>
    <message>
        <source>Gravon</source>
        <translation>Grawon</translation>
    </message>
    <message>
        <source>Parametrs</source>
        <translation>Parametry</translation>
    </message>
    <message>
        <source>Coordinats</source>
        <translation>Współrzędne</translation>
    </message>
    <message>
        <source>VeloCity</source>
        <translation>Prędkość</translation>
    </message>
    <message>
        <source>There is Gravon</source>
        <translation>Jest grawon</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Tak</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Zapisz jako</translation>
    </message>
    <message>
        <source>FileName</source>
        <translation>Nazwa pliku</translation>
    </message>
    <message>
        <source>EditFileName</source>
        <translation>Nazwa pliku</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>Gravons</source>
        <translation>Grawony</translation>
    </message>
    <message>
        <source>Velo</source>
        <translation>Pręd.</translation>
    </message>
</context>
<context>
    <name>pond::ErrorReport</name>
    <message>
        <source>Unknown error</source>
        <translation>Nieznany błąd</translation>
    </message>
    <message>
        <source>Floating point division by zero</source>
        <translation>Dzielenie przez zero w arytmetyce zmiennoprzecinkowej</translation>
    </message>
    <message>
        <source>Invalid floating point operation</source>
        <translation>Niedozwolona operacja zmiennoprzecinkowa</translation>
    </message>
    <message>
        <source>Floating point overflow</source>
        <translation>Przepełnienie w arytmetyce zmiennoprzecinkowej</translation>
    </message>
    <message>
        <source>Read beyond end of file</source>
        <translation>Odczyt poza końcem pliku</translation>
    </message>
    <message>
        <source>'%1' is not a valid floating point value</source>
        <translation>„%1” nie jest poprawną liczbą zmiennoprzecinkową</translation>
    </message>
    <message>
        <source>'%1' is not a valid integer value</source>
        <translation>„%1” nie jest poprawną liczbą całkowitą</translation>
    </message>
    <message>
        <source>Cannot open "%1": %2</source>
        <translation>Nie można otworzyć „%1”: %2</translation>
    </message>
    <message>
        <source>Cannot read "%1": %2</source>
        <translation>Nie można odczytać „%1”: %2</translation>
    </message>
    <message>
        <source>Cannot write "%1": %2</source>
        <translation>Nie można zapisać „%1”: %2</translation>
    </message>
    <message>
        <source>Cannot close "%1": %2</source>
        <translation>Nie można zamknąć „%1”: %2</translation>
    </message>
    <message>
        <source>Cannot create "%1": %2</source>
        <translation>Nie można utworzyć „%1”: %2</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>To nie jest zwykły plik</translation>
    </message>
    <message>
        <source>%1: %2 bytes; a taon file has 3912 bytes</source>
        <translation>%1: %2 B; plik taonów ma dokładnie 3912 B</translation>
    </message>
    <message>
        <source>%1: %2 byte; a taon file has 3912 bytes</source>
        <translation>%1: %2 B; plik taonów ma dokładnie 3912 B</translation>
    </message>
    <message>
        <source>%1: %2 bytes of text; a taon file has 3912 bytes (ponderalis-tnf make turns taon text into one)</source>
        <translation>%1: %2 B tekstu; plik taonów ma dokładnie 3912 B (ponderalis-tnf make zamienia tekst taonów w taki plik)</translation>
    </message>
    <message>
        <source>%1: %2 byte of text; a taon file has 3912 bytes (ponderalis-tnf make turns taon text into one)</source>
        <translation>%1: %2 B tekstu; plik taonów ma dokładnie 3912 B (ponderalis-tnf make zamienia tekst taonów w taki plik)</translation>
    </message>
</context>
<context>
    <name>pond::MainWindow</name>
    <message>
        <source>Calculation for Center mass</source>
        <translation>Oblicz środek masy</translation>
    </message>
    <message>
        <source>StopReset</source>
        <translation>Zeruj</translation>
    </message>
    <message>
        <source>OnlyReset</source>
        <translation>Resetuj</translation>
    </message>
    <message>
        <source>Listing</source>
        <translation>Tabela</translation>
    </message>
    <message>
        <source>Commentary</source>
        <translation>Komentarz</translation>
    </message>
    <message>
        <source>No Comment</source>
        <translation>Brak komentarza</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Nazwa pliku</translation>
    </message>
    <message>
        <source>Formula</source>
        <translation>Wzór</translation>
    </message>
    <message>
        <source>E-Gravons</source>
        <translation>E-grawony</translation>
    </message>
    <message>
        <source>PE-Gravons</source>
        <translation>PE-grawony</translation>
    </message>
    <message>
        <source>PES-Gravons</source>
        <translation>PES-grawony</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>Czas:</translation>
    </message>
    <message>
        <source>Show Listing</source>
        <translation>Odświeżaj</translation>
    </message>
    <message>
        <source>Cool</source>
        <translation>Chł.</translation>
    </message>
    <message>
        <source>Make null of velocity</source>
        <translation>Wyzeruj prędkości</translation>
    </message>
    <message>
        <source>dt =</source>
        <translation>dt =</translation>
    </message>
    <message>
        <source>Amplitude</source>
        <translation>Amplituda</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Plik</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Nowy</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Otwórz</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Zapisz</translation>
    </message>
    <message>
        <source>Save As ...</source>
        <translation>Zapisz jako ...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Zakończ</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Widok</translation>
    </message>
    <message>
        <source>Show Images</source>
        <translation>Pokaż obrazy</translation>
    </message>
    <message>
        <source>Taons</source>
        <translation>Taony</translation>
    </message>
    <message>
        <source>Spiral</source>
        <translation>Spirala</translation>
    </message>
    <message>
        <source>ShowSpin</source>
        <translation>Pokaż wirowanie</translation>
    </message>
    <message>
        <source>Show Numbers of Points</source>
        <translation>Pokaż numery punktów</translation>
    </message>
    <message>
        <source>Move to center</source>
        <translation>Przesuń do środka</translation>
    </message>
    <message>
        <source>Manager</source>
        <translation>Sterowanie</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>W lewo</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>W prawo</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>W górę</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>W dół</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Pomoc</translation>
    </message>
    <message>
        <source>English Help</source>
        <translation>Pomoc po angielsku</translation>
    </message>
    <message>
        <source>Russian Help</source>
        <translation>Pomoc po rosyjsku</translation>
    </message>
    <message>
        <source>Poland Help</source>
        <translation>Pomoc po polsku</translation>
    </message>
    <message>
        <source>About</source>
        <translation>O programie</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stój</translation>
    </message>
    <message>
        <source>Go</source>
        <translation>Ruszaj</translation>
    </message>
    <message>
        <source>The text was changed. Save now?</source>
        <translation>Tekst został zmieniony. Zapisać teraz?</translation>
    </message>
    <message>
        <source>The start File not found.</source>
        <translation>Nie znaleziono pliku startowego.</translation>
    </message>
    <message>
        <source>Export Picture ...</source>
        <translation>Eksportuj obraz ...</translation>
    </message>
    <message>
        <source>Readout Plot</source>
        <translation>Wykres odczytów</translation>
    </message>
    <message>
        <source>Trails</source>
        <translation>Ślady</translation>
    </message>
    <message>
        <source>Trail Length</source>
        <translation>Długość śladu</translation>
    </message>
    <message>
        <source>Drawing Pace</source>
        <translation>Tempo rysowania</translation>
    </message>
    <message>
        <source>Every Step</source>
        <translation>Co krok</translation>
    </message>
    <message>
        <source>Every 10th Step</source>
        <translation>Co 10. krok</translation>
    </message>
    <message>
        <source>Every 100th Step</source>
        <translation>Co 100. krok</translation>
    </message>
    <message>
        <source>Extras</source>
        <translation>Dodatki</translation>
    </message>
    <message>
        <source>Single Step</source>
        <translation>Jeden krok</translation>
    </message>
    <message>
        <source>=A= true</source>
        <translation>=A= wł.</translation>
    </message>
    <message>
        <source>=A= false</source>
        <translation>=A= wył.</translation>
    </message>
    <message>
        <source>Yes Null</source>
        <translation>Tak zero</translation>
    </message>
    <message>
        <source>* Blockade Y, Z in positions - 41 -:- 44  and  Blockade X, Y, Z in positions - 45 -:- 48 *</source>
        <translation>* Blokada Y, Z na pozycjach - 41 -:- 44  i  blokada X, Y, Z na pozycjach - 45 -:- 48 *</translation>
    </message>
    <message>
        <source>    n1    n2    n3    n4   Long Vector Cm       Speed Cm          </source>
        <translation>    n1    n2    n3    n4   Długość wektora Cm   Prędkość Cm</translation>
    </message>
    <message>
        <source>While checked, a run keeps Long Vector Cm and Speed Cm at 0. Uncheck it to watch the centre-of-mass readout after every step.</source>
        <translation>Dopóki pole jest zaznaczone, obliczenia utrzymują Długość wektora Cm i Prędkość Cm na 0. Odznacz je, aby śledzić odczyt środka masy po każdym kroku.</translation>
    </message>
    <message>
        <source>Steps done since Open or New. The count stays still during a run until you double-click the number beside Time:; double-click it again to freeze it.</source>
        <translation>Kroki wykonane od Otwórz lub Nowy. W czasie obliczeń licznik stoi, dopóki nie klikniesz dwukrotnie liczby obok Czas:; kolejne dwukrotne kliknięcie go zamraża.</translation>
    </message>
    <message>
        <source>Steps done since Open or New. Double-click to follow the run step by step; double-click again to freeze the count.</source>
        <translation>Kroki wykonane od Otwórz lub Nowy. Kliknij dwukrotnie, aby śledzić obliczenia krok po kroku; kolejne dwukrotne kliknięcie zamraża licznik.</translation>
    </message>
    <message>
        <source>The commentary was changed and is not saved. Save it before closing?</source>
        <translation>Komentarz został zmieniony i nie jest zapisany. Zapisać go przed zamknięciem?</translation>
    </message>
    <message>
        <source>Larger Dots</source>
        <translation>Większe kropki</translation>
    </message>
    <message>
        <source>Fit Picture to Window</source>
        <translation>Obraz dopasowany do okna</translation>
    </message>
    <message>
        <source>Axes Mark</source>
        <translation>Znacznik osi</translation>
    </message>
    <message>
        <source>Caption on Exported Pictures</source>
        <translation>Podpis na eksportowanych obrazach</translation>
    </message>
    <message>
        <source>step %1   t = %2   %3</source>
        <translation>krok %1   t = %2   %3</translation>
    </message>
    <message>
        <source>The taons were changed and are not saved. Save them before closing?</source>
        <translation>Taony zostały zmienione i nie są zapisane. Zapisać je przed zamknięciem?</translation>
    </message>
    <message>
        <source>The taons and the commentary were changed and are not saved. Save them before closing?</source>
        <translation>Taony i komentarz zostały zmienione i nie są zapisane. Zapisać je przed zamknięciem?</translation>
    </message>
    <message>
        <source>Set as the commentary says: %1, Cool %2</source>
        <translation>Ustawiono według komentarza: %1, chłodzenie %2</translation>
    </message>
    <message>
        <source>on</source>
        <translation>wł.</translation>
    </message>
    <message>
        <source>off</source>
        <translation>wył.</translation>
    </message>
    <message>
        <source>Long Vector Cm</source>
        <translation>Długość wektora Cm</translation>
    </message>
    <message>
        <source>Speed Cm</source>
        <translation>Prędkość Cm</translation>
    </message>
    <message>
        <source>Picture of the taons</source>
        <translation>Obraz taonów</translation>
    </message>
    <message>
        <source>Lamp: stopped</source>
        <translation>Lampka: zatrzymane</translation>
    </message>
    <message>
        <source>Lamp: running</source>
        <translation>Lampka: trwa obliczanie</translation>
    </message>
    <message>
        <source>Turn up (Teta)</source>
        <translation>Obróć w górę (Teta)</translation>
    </message>
    <message>
        <source>Turn down (Teta)</source>
        <translation>Obróć w dół (Teta)</translation>
    </message>
    <message>
        <source>Turn left (Phi)</source>
        <translation>Obróć w lewo (Phi)</translation>
    </message>
    <message>
        <source>Turn right (Phi)</source>
        <translation>Obróć w prawo (Phi)</translation>
    </message>
    <message>
        <source>Tilt one way (Psi)</source>
        <translation>Pochyl w jedną stronę (Psi)</translation>
    </message>
    <message>
        <source>Tilt the other way (Psi)</source>
        <translation>Pochyl w drugą stronę (Psi)</translation>
    </message>
    <message>
        <source>Stop turning</source>
        <translation>Zatrzymaj obracanie</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Pomniejsz</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Powiększ</translation>
    </message>
</context>
<context>
    <name>pond::Prompts</name>
    <message>
        <source>Taons files (*.tnf)|*.tnf</source>
        <translation>Pliki taonów (*.tnf)|*.tnf</translation>
    </message>
    <message>
        <source>PNG pictures (*.png)|*.png</source>
        <translation>Obrazy PNG (*.png)|*.png</translation>
    </message>
    <message>
        <source>CSV files (*.csv)|*.csv</source>
        <translation>Pliki CSV (*.csv)|*.csv</translation>
    </message>
    <message>
        <source>Taons files (*tnf)|*.tnf</source>
        <translation>Pliki taonów (*tnf)|*.tnf</translation>
    </message>
    <message>
        <source>Videos (*.mp4 *.webm *.gif *.mkv)|*.mp4 *.webm *.gif *.mkv</source>
        <translation>Filmy (*.mp4 *.webm *.gif *.mkv)|*.mp4 *.webm *.gif *.mkv</translation>
    </message>
</context>
<context>
    <name>pond::ReadoutPlot</name>
    <message>
        <source>Readout Plot</source>
        <translation>Wykres odczytów</translation>
    </message>
    <message>
        <source>Cm distance</source>
        <translation>Odległość Cm</translation>
    </message>
    <message>
        <source>Cm speed</source>
        <translation>Prędkość Cm</translation>
    </message>
    <message>
        <source>step</source>
        <translation>krok</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Wyczyść</translation>
    </message>
    <message>
        <source>Save as PNG ...</source>
        <translation>Zapisz jako PNG ...</translation>
    </message>
    <message>
        <source>Save as CSV ...</source>
        <translation>Zapisz jako CSV ...</translation>
    </message>
    <message>
        <source>Save as CSV: no steps yet</source>
        <translation>Zapisz jako CSV: jeszcze brak kroków</translation>
    </message>
    <message>
        <source>Save as CSV: steps %1 to %2 (the plot keeps the last %3 steps)</source>
        <translation>Zapisz jako CSV: kroki od %1 do %2 (wykres przechowuje ostatnie %3 kroków)</translation>
    </message>
</context>
<context>
    <name>pond::VideoRecording</name>
    <message>
        <source>Record Video…</source>
        <translation>Nagraj film…</translation>
    </message>
    <message>
        <source>Stop Recording</source>
        <translation>Zatrzymaj nagrywanie</translation>
    </message>
    <message>
        <source>Record Video</source>
        <translation>Nagrywanie filmu</translation>
    </message>
    <message>
        <source>Frames per second:</source>
        <translation>Klatek na sekundę:</translation>
    </message>
    <message>
        <source>%1 × %2 pixels (%3 %)</source>
        <translation>%1 × %2 pikseli (%3 %)</translation>
    </message>
    <message>
        <source>Frame size:</source>
        <translation>Rozmiar klatki:</translation>
    </message>
    <message>
        <source>● REC</source>
        <translation>● NAGR.</translation>
    </message>
    <message>
        <source>Recording a video: File &gt; Stop Recording ends it</source>
        <translation>Trwa nagrywanie filmu: Plik &gt; Zatrzymaj nagrywanie je kończy</translation>
    </message>
    <message>
        <source>In real time</source>
        <translation>W czasie rzeczywistym</translation>
    </message>
    <message>
        <source>Every frame drawn</source>
        <translation>Każda narysowana klatka</translation>
    </message>
    <message>
        <source>Every N-th step of a run</source>
        <translation>Co N-ty krok przebiegu</translation>
    </message>
    <message>
        <source>Frames:</source>
        <translation>Klatki:</translation>
    </message>
    <message>
        <source>N:</source>
        <translation>N:</translation>
    </message>
    <message>
        <source>Caption: step, time and law</source>
        <translation>Podpis: krok, czas i prawo</translation>
    </message>
</context>
<context>
    <name>pond::CommentarySettings</name>
    <message>
        <source>Law:</source>
        <translation>Wzór:</translation>
    </message>
    <message>
        <source>Cool:</source>
        <translation>Chłodzenie:</translation>
    </message>
    <message>
        <source>on</source>
        <translation>wł.</translation>
    </message>
    <message>
        <source>off</source>
        <translation>wył.</translation>
    </message>
</context>
</TS>
