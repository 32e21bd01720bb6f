$axure.loadCurrentPage((function() {var _ = function() {};_.url="Home.html";_.image="images/home/u1.svg";_.js=["files/home/data.js"]; return _;})());
